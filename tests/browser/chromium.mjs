// Debian's Chromium, headless, through puppeteer-core (which downloads no browser). The flags keep it
// from reaching for the network at start, which fails on a closed network; each run has a profile of
// its own. FACEREEL_CHROMIUM names another Chromium; otherwise the first on PATH.
import { accessSync, constants, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";

function isExecutable(file) {
  try {
    accessSync(file, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

function chromiumPath() {
  if (process.env.FACEREEL_CHROMIUM) return process.env.FACEREEL_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(":").filter(Boolean))
    for (const name of ["chromium", "chromium-browser"])
      if (isExecutable(path.join(dir, name))) return path.join(dir, name);
  throw new Error("no chromium on PATH; set FACEREEL_CHROMIUM");
}

export async function launchChromium() {
  const profile = mkdtempSync(path.join(tmpdir(), "facereel-chromium-"));
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--autoplay-policy=no-user-gesture-required",
    `--user-data-dir=${profile}`, "--remote-debugging-pipe"];
  // Chromium's sandbox cannot start as root (containers, CI); for another user it stays on.
  if (process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({
    executablePath: chromiumPath(),
    ignoreDefaultArgs: true,  // exactly the flags above
    args: [...args, "about:blank"],
    pipe: true,
    headless: true,
  });
  return {
    browser,
    async close() {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
