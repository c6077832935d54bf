#pragma once
// How many threads each part of the system that runs threads of its own may start, all sized in one
// place from the cores this process may use (UsableCores: its CPU affinity, not the machine). Sized
// each on its own for the machine, the shared worker pool, the face detection workers, the video
// encoder and OpenCV's pool would put several busy threads on every core of a small machine, where
// they only take turns and each holds its buffers.
//
//   engine::WorkerPool pool(engine::ThreadBudget::Current().poolThreads);
namespace facereel::engine {

struct ThreadBudget {
  int cores = 1;             // the cores the budget is made for
  int poolThreads = 0;       // WorkerPool::Shared's threads, besides the caller (faces, screen bands)
  int detectionWorkers = 1;  // threads finding the faces of the frames ahead (FramePrefetch)
  int decoderThreads = 1;    // FFmpeg's threads for one template decoder (VideoDecoder)
  int encoderThreads = 1;    // libx264's threads; more than four only cost memory at our frame rates
  // OpenCV's pool (cv::parallel_for_ inside dnn, the cascade search, optical flow, resizes and the
  // recorder's colour conversion). One: OpenCV then runs each call on the thread that makes it. Our
  // own threads already keep the cores busy (the detection workers, the pool, the encoder), OpenCV
  // runs only one of its loops in parallel at a time whichever thread calls it, and its pool's
  // threads spin and yield between loops: sized to the cores they took 40 % of all CPU time.
  int libraryThreads = 1;
  int mallocArenas = 2;  // the C library's allocation arenas shared by all threads (see Current)

  // Ensures: the budget for `cores` usable cores (clamped to at least 1).
  static ThreadBudget For(int cores);

  // The budget for this process's usable cores, made on first use; making it also sizes OpenCV's pool
  // to libraryThreads and caps the C library's arenas at mallocArenas (by default it makes one per
  // thread that allocates, up to eight per core, and each keeps the frames freed into it: some 45 MB
  // at 1280 x 720). The engine makes it when it starts; a program makes it first thing, before
  // threads allocate.
  static const ThreadBudget& Current();
};

}  // namespace facereel::engine
