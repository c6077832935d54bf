// The facereel page in headless Chromium against a real `facereel serve`: choose a photo and a
// template, start, watch the progress move, play the result; cancel; the phone-sized layout.
// Screenshots of the empty form, the running job and the result go to FACEREEL_SCREENSHOTS (default:
// tests/browser/screenshots).
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { launchChromium } from "./chromium.mjs";
import { startServe } from "./serve.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const shots = process.env.FACEREEL_SCREENSHOTS || path.join(here, "screenshots");
// Another person than the demo template shows (three faces, the largest used).
const photo = "/usr/share/doc/libdlib19.1/examples/faces/2009_004587.jpg";

let server, chromium;
before(async () => {
  mkdirSync(shots, { recursive: true });
  server = await startServe(["--workers", "1"]);
  chromium = await launchChromium();
});
after(async () => {
  await chromium?.close();
  await server?.stop();
});

async function openPage(viewport = { width: 900, height: 1400 }) {
  const page = await chromium.browser.newPage();
  await page.setViewport(viewport);
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(server.url + "/", { waitUntil: "networkidle0" });
  return { page, errors };
}

async function choosePhotoAndLength(page, length) {
  const input = await page.$("#photo");
  await input.uploadFile(photo);
  await page.waitForFunction(() => /face/i.test(document.getElementById("photo-status").textContent) &&
    !/Looking/.test(document.getElementById("photo-status").textContent), { timeout: 30000 });
  await page.type('input[name="length"]', String(length));
}

test("a session renders end to end through the page", async () => {
  const { page, errors } = await openPage();
  // The library's templates with their posters; the first chosen.
  await page.waitForSelector(".template img");
  await page.waitForFunction(() => document.querySelector(".template img").naturalWidth > 0);
  assert.equal(await page.$eval(".template", (b) => b.getAttribute("aria-checked")), "true");
  assert.equal(await page.$eval("#start", (b) => b.disabled), true, "no start without a photo");
  await page.screenshot({ path: path.join(shots, "form.png"), fullPage: true });

  await choosePhotoAndLength(page, 4);
  assert.match(await page.$eval("#photo-status", (p) => p.textContent), /faces? found/);
  assert.equal(await page.$eval("#start", (b) => b.disabled), false);
  await page.click("#start");

  // The progress moves: a value strictly between 0 and 1 is seen while the job runs.
  await page.waitForFunction(() => {
    const v = document.getElementById("job-progress").value;
    return v > 0 && v < 1 && /Rendering/.test(document.getElementById("job-state").textContent);
  }, { timeout: 60000, polling: 20 });
  assert.match(await page.$eval("#job-figures", (p) => p.textContent), /\d+ \/ \d+ frames/);
  await page.screenshot({ path: path.join(shots, "running.png"), fullPage: true });

  // The result plays: the video reports a duration and decodes a frame that is not black.
  await page.waitForSelector("#result:not([hidden])", { timeout: 120000 });
  await page.waitForFunction(() => {
    const v = document.getElementById("result-video");
    return v.readyState >= 2 && v.duration > 0;
  }, { timeout: 30000 });
  const played = await page.evaluate(async () => {
    const v = document.getElementById("result-video");
    v.muted = true;
    await v.play();
    await new Promise((resolve) => v.requestVideoFrameCallback(() => resolve()));
    v.pause();
    // A frame from the middle, reached by seeking (byte ranges from the service).
    const seeked = new Promise((resolve) => v.addEventListener("seeked", resolve, { once: true }));
    v.currentTime = v.duration / 2;
    await seeked;
    const canvas = document.createElement("canvas");
    canvas.width = v.videoWidth;
    canvas.height = v.videoHeight;
    const g = canvas.getContext("2d");
    g.drawImage(v, 0, 0);
    // The middle third, where the template's picture is whatever the framing around it.
    const pixels = g.getImageData(canvas.width / 3, canvas.height / 3, canvas.width / 3, canvas.height / 3).data;
    let sum = 0;
    for (let i = 0; i < pixels.length; i += 4) sum += pixels[i] + pixels[i + 1] + pixels[i + 2];
    return { duration: v.duration, width: v.videoWidth, mean: sum / (pixels.length / 4) / 3, at: v.currentTime };
  });
  assert.ok(played.duration > 1, `duration ${played.duration}`);
  assert.ok(played.width > 0);
  assert.ok(played.at > 0.5, `the player did not seek (at ${played.at} s)`);
  assert.ok(played.mean > 20, `the decoded frame is black (mean ${played.mean})`);
  assert.equal(await page.$eval("#job-state", (p) => p.textContent), "Done.");
  assert.match(await page.$eval("#result-download", (a) => a.getAttribute("href")), /\/result\?download=1$/);
  // This browser's past jobs list it.
  await page.waitForFunction(() => document.querySelectorAll("#history li").length === 1);
  await page.evaluate(() => document.getElementById("result-video").pause());
  await page.screenshot({ path: path.join(shots, "result.png"), fullPage: true });
  assert.deepEqual(errors, []);
  await page.close();
});

test("cancel stops a running job", async () => {
  const { page, errors } = await openPage();
  await page.waitForSelector(".template");
  await choosePhotoAndLength(page, 120);
  await page.click("#start");
  await page.waitForFunction(() => document.getElementById("job-progress").value > 0, { timeout: 60000 });
  await page.click("#cancel");
  await page.waitForFunction(() => document.getElementById("job-state").textContent === "Cancelled.");
  assert.equal(await page.$eval("#cancel", (b) => b.hidden), true);
  assert.equal(await page.$eval("#result", (d) => d.hidden), true);
  assert.deepEqual(errors, []);
  await page.close();
});

test("the form fits a phone-sized screen", async () => {
  const { page, errors } = await openPage({ width: 375, height: 740, isMobile: true, hasTouch: true });
  await page.waitForSelector(".template img");
  const widths = await page.evaluate(() => ({ page: document.documentElement.scrollWidth, screen: innerWidth }));
  assert.ok(widths.page <= widths.screen, `the page is ${widths.page} px wide on a ${widths.screen} px screen`);
  const start = await page.$eval("#start", (b) => b.getBoundingClientRect().width);
  assert.ok(start > 300, "the start button spans the phone's width");
  await page.screenshot({ path: path.join(shots, "phone.png"), fullPage: true });
  assert.deepEqual(errors, []);
  await page.close();
});
