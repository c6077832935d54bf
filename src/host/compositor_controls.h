#pragma once
// What the recording controllers and the session state may ask of the running compositor, and nothing
// more: its indicators, the rewind of its video, its sound, a replay and the mask button. The
// compositor registers itself while its scene runs; the controllers sit below it and never see its
// working objects.
//
//   if (auto* c = CompositorControls::Current()) c->ShowIndicator(Indicator::Loading, true);
namespace facereel {

enum class Indicator { Play, Loading, SaveLoading };

class CompositorControls {
 public:
  // Ensures: the compositor of the running scene, or null when none runs.
  static CompositorControls* Current() { return current_; }

  virtual void ShowIndicator(Indicator indicator, bool shown) = 0;
  // The video starts again at its first frame, composed at once: the screen of this engine frame (the
  // first one a recording started now takes) shows it.
  virtual void Rewind() = 0;
  // The session's sound stops.
  virtual void StopAudio() = 0;
  // Replays the session from the start (the sound track is loaded again on the hosted platform).
  virtual void playaging() = 0;
  // The mask button: the selected mask record is prepared again.
  virtual void OnChangeFaceMaskButtonClick() = 0;

 protected:
  CompositorControls() = default;
  virtual ~CompositorControls() { Unregister(); }
  CompositorControls(const CompositorControls&) = default;
  CompositorControls& operator=(const CompositorControls&) = default;
  void Register() { current_ = this; }
  void Unregister() {
    if (current_ == this) current_ = nullptr;
  }

 private:
  static inline CompositorControls* current_ = nullptr;
};

}  // namespace facereel
