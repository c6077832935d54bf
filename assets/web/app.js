// The facereel page: a form for one render job, its progress and its result, through the HTTP API of
// docs/api.md only. No framework, no build step.
"use strict";

const $ = (id) => document.getElementById(id);
const state = { photo: null, faces: [], photoFace: 1, template: null, templateFile: null, job: null, stream: null };
const historyKey = "facereel.jobs";

function token() { return localStorage.getItem("facereel.token") || ""; }
function headers(extra = {}) {
  const h = { ...extra };
  if (token()) h.Authorization = "Bearer " + token();
  return h;
}

async function api(path, options = {}) {
  const response = await fetch(path, { ...options, headers: headers(options.headers) });
  if (response.status === 401) {
    $("token-section").hidden = false;
    throw new Error("This service needs its access token.");
  }
  const type = response.headers.get("Content-Type") || "";
  const body = type.includes("application/json") ? await response.json() : null;
  if (!response.ok) throw new Error(body && body.error ? body.error.message : "HTTP " + response.status);
  return body;
}

function newKey() {
  if (window.crypto && crypto.randomUUID) return crypto.randomUUID();
  return Date.now().toString(36) + "-" + Math.random().toString(36).slice(2);
}

function secondsText(s) {
  s = Math.ceil(s);
  return s < 60 ? s + " s" : Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0");
}

// ---- the photo: shown with the faces found boxed, the chosen one in colour
async function choosePhoto(file) {
  state.photo = file;
  state.faces = [];
  state.photoFace = 1;
  $("photo-preview").hidden = false;
  const status = $("photo-status");
  status.className = "";
  status.textContent = "Looking for faces…";
  const image = await createImageBitmap(file).catch(() => null);
  drawPhoto(image);
  const form = new FormData();
  form.append("photo", file, "photo");
  try {
    const found = await api("/api/photo-faces", { method: "POST", body: form });
    state.faces = found.faces;
    drawPhoto(image);
    if (found.faces.length === 0) {
      status.className = "bad";
      status.textContent = "No face was found in this photo. Try one with a face seen from the front, well lit.";
    } else {
      status.className = "good";
      status.textContent = found.faces.length === 1 ? "Face found." :
        found.faces.length + " faces found: tap one to use it (the largest is used otherwise).";
    }
  } catch (e) {
    status.className = "bad";
    status.textContent = e.message;
  }
  $("photo-canvas").onclick = (event) => pickFace(event, image);
  updateStart();
}

function drawPhoto(image) {
  const canvas = $("photo-canvas");
  if (!image) { canvas.width = canvas.height = 0; return; }
  canvas.width = image.width;
  canvas.height = image.height;
  const g = canvas.getContext("2d");
  g.drawImage(image, 0, 0);
  g.lineWidth = Math.max(2, image.width / 150);
  state.faces.forEach((f, i) => {
    g.strokeStyle = i + 1 === state.photoFace ? "#35d058" : "rgba(255,255,255,0.8)";
    g.strokeRect(f.x, f.y, f.width, f.height);
  });
}

function pickFace(event, image) {
  if (state.faces.length < 2) return;
  const canvas = $("photo-canvas");
  const scale = canvas.width / canvas.clientWidth;
  const x = event.offsetX * scale, y = event.offsetY * scale;
  const hit = state.faces.findIndex((f) => x >= f.x && x <= f.x + f.width && y >= f.y && y <= f.y + f.height);
  if (hit < 0) return;
  state.photoFace = hit + 1;
  const field = document.querySelector('[name="photoFace"]');
  if (field) field.value = hit === 0 ? "" : String(hit + 1);
  drawPhoto(image);
}

function hasFace() { return state.faces.length >= state.photoFace; }

// ---- templates from the library, or one uploaded
async function loadTemplates() {
  const { templates } = await api("/api/templates");
  const box = $("templates");
  box.textContent = "";
  templates.forEach((t, i) => {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "template";
    button.setAttribute("role", "radio");
    button.dataset.id = t.id;
    const img = document.createElement("img");
    img.alt = "";
    img.loading = "lazy";
    posterInto(img, t.poster);
    const name = document.createElement("span");
    name.textContent = t.id;
    const facts = document.createElement("small");
    facts.textContent = secondsText(t.seconds) + " · " + t.width + "×" + t.height;
    name.append(document.createElement("br"), facts);
    button.append(img, name);
    button.onclick = () => pickTemplate(t.id);
    box.append(button);
    if (i === 0) pickTemplate(t.id);
  });
  if (templates.length === 0) box.textContent = "The library is empty: upload a video below.";
}

async function posterInto(img, path) {
  if (!token()) { img.src = path; return; }
  const response = await fetch(path, { headers: headers() });
  if (response.ok) img.src = URL.createObjectURL(await response.blob());
}

function pickTemplate(id) {
  state.template = id;
  state.templateFile = null;
  $("template-file").value = "";
  for (const b of document.querySelectorAll(".template")) b.setAttribute("aria-checked", String(b.dataset.id === id));
  updateStart();
}

// ---- options, built from the service's own table
async function loadOptions() {
  const { options } = await api("/api/options");
  const box = $("options");
  box.textContent = "";
  for (const o of options) {
    const label = document.createElement("label");
    label.textContent = o.name;
    const help = document.createElement("small");
    help.textContent = o.help;
    let field;
    if (o.kind === "word") {
      field = document.createElement("select");
      field.append(new Option("default", ""));
      for (const v of o.values) field.append(new Option(v, v));
    } else {
      field = document.createElement("input");
      field.type = "text";
      field.inputMode = o.kind === "integer" ? "numeric" : "decimal";
      field.placeholder = o.values.length ? o.values.join(" or ") + " (" + o.minimum + "–" + o.maximum + ")"
                                          : "default (" + o.minimum + "–" + o.maximum + ")";
    }
    field.name = o.name;
    field.dataset.kind = o.kind;
    label.append(help, field);
    box.append(label);
  }
}

function chosenOptions() {
  const options = {};
  for (const field of $("options").querySelectorAll("select, input")) {
    const text = field.value.trim();
    if (!text) continue;
    options[field.name] = field.dataset.kind === "word" || Number.isNaN(Number(text)) ? text : Number(text);
  }
  return options;
}

function updateStart() {
  $("start").disabled = !(state.photo && hasFace() && (state.template || state.templateFile) && !running());
}

function running() { return state.job && (state.job.status === "queued" || state.job.status === "running"); }

// ---- a job: start, follow its events, show its result
async function start(event) {
  event.preventDefault();
  $("form-error").textContent = "";
  const form = new FormData();
  form.append("photo", state.photo, "photo");
  if (state.templateFile) form.append("template", state.templateFile, "template");
  else form.append("template", state.template);
  form.append("options", JSON.stringify(chosenOptions()));
  $("start").disabled = true;
  try {
    const job = await api("/api/jobs", { method: "POST", body: form, headers: { "Idempotency-Key": newKey() } });
    remember(job.id);
    follow(job);
    $("job").scrollIntoView({ behavior: "smooth", block: "start" });
  } catch (e) {
    $("form-error").textContent = e.message;
    updateStart();
  }
}

function show(job) {
  state.job = job;
  $("job").hidden = false;
  $("job-state").textContent = {
    queued: "Waiting for a free renderer…", running: "Rendering…", done: "Done.",
    failed: "Failed: " + (job.error || "unknown reason"), cancelled: "Cancelled.",
  }[job.status];
  $("job-progress").value = job.progress;
  let figures = "";
  if (job.totalFrames > 0) figures = job.frames + " / " + job.totalFrames + " frames";
  if (job.status === "running" && job.fps) figures += " · " + job.fps.toFixed(0) + " fps";
  if (job.status === "running" && job.secondsLeft != null) figures += " · " + secondsText(job.secondsLeft) + " left";
  $("job-figures").textContent = figures;
  $("cancel").hidden = !running();
  updateStart();
  refreshHistory();
}

// Server-sent events read through fetch, so that a token can go with them.
async function follow(job) {
  if (state.stream) state.stream.abort();
  const stream = new AbortController();
  state.stream = stream;
  $("result").hidden = true;
  show(job);
  if (!running()) return finished(job);
  try {
    const response = await fetch("/api/jobs/" + job.id + "/events", { headers: headers(), signal: stream.signal });
    const reader = response.body.getReader();
    const decoder = new TextDecoder();
    let buffer = "";
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      buffer += decoder.decode(value, { stream: true });
      let end;
      while ((end = buffer.indexOf("\n\n")) >= 0) {
        const event = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        const data = event.split("\n").filter((l) => l.startsWith("data: ")).map((l) => l.slice(6)).join("\n");
        if (data) show(JSON.parse(data));
      }
    }
  } catch (e) {
    if (stream.signal.aborted) return;
    show(await api("/api/jobs/" + job.id));
  }
  if (state.stream === stream) finished(state.job);
}

async function finished(job) {
  if (job.status !== "done") return;
  const path = "/api/jobs/" + job.id + "/result";
  let source = path;
  if (token()) source = URL.createObjectURL(await (await fetch(path, { headers: headers() })).blob());
  $("result-video").src = source;
  $("result-download").href = token() ? source : path + "?download=1";
  $("result-download").download = "facereel-" + job.id + ".mp4";
  $("result").hidden = false;
}

async function cancel() {
  if (!state.job) return;
  try { show(await api("/api/jobs/" + state.job.id, { method: "DELETE" })); } catch (e) { $("form-error").textContent = e.message; }
}

// ---- this browser's past jobs
function remembered() {
  try { return JSON.parse(localStorage.getItem(historyKey)) || []; } catch { return []; }
}
function remember(id) {
  localStorage.setItem(historyKey, JSON.stringify([id, ...remembered().filter((x) => x !== id)].slice(0, 20)));
}

let historyTimer = null;
function refreshHistory() {
  clearTimeout(historyTimer);
  historyTimer = setTimeout(drawHistory, 300);
}

async function drawHistory() {
  const ids = remembered();
  const list = $("history");
  const jobs = (await Promise.all(ids.map((id) => api("/api/jobs/" + id).catch(() => null)))).filter(Boolean);
  list.textContent = "";
  for (const job of jobs) {
    const item = document.createElement("li");
    const text = document.createElement("span");
    text.textContent = (job.created || "").replace("T", " ").slice(0, 16) + " · " + (job.template || "uploaded video") + " · ";
    const status = document.createElement("b");
    status.className = "status-" + job.status;
    status.textContent = job.status;
    text.append(status);
    const open = document.createElement("button");
    open.type = "button";
    open.textContent = "Show";
    open.onclick = () => follow(job);
    item.append(text, open);
    list.append(item);
  }
  $("history-section").hidden = jobs.length === 0;
}

// ---- wiring
function wire() {
  $("photo").onchange = () => { if ($("photo").files[0]) choosePhoto($("photo").files[0]); };
  const drop = $("photo-drop");
  drop.ondragover = (e) => { e.preventDefault(); drop.classList.add("over"); };
  drop.ondragleave = () => drop.classList.remove("over");
  drop.ondrop = (e) => {
    e.preventDefault();
    drop.classList.remove("over");
    if (e.dataTransfer.files[0]) choosePhoto(e.dataTransfer.files[0]);
  };
  $("template-file").onchange = () => {
    const file = $("template-file").files[0];
    if (!file) return;
    state.templateFile = file;
    state.template = null;
    for (const b of document.querySelectorAll(".template")) b.setAttribute("aria-checked", "false");
    updateStart();
  };
  $("job-form").onsubmit = start;
  $("cancel").onclick = cancel;
  $("token-save").onclick = () => {
    localStorage.setItem("facereel.token", $("token").value.trim());
    $("token-section").hidden = true;
    boot();
  };
}

async function boot() {
  try {
    await Promise.all([loadTemplates(), loadOptions()]);
    drawHistory();
  } catch (e) {
    $("form-error").textContent = e.message;
  }
}

wire();
boot();
