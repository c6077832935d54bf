// Starts `facereel serve` on a free loopback port for a browser test and stops it by its process id.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

export function facereelBinary() {
  const binary = process.env.FACEREEL_BINARY;
  if (!binary) throw new Error("FACEREEL_BINARY must name the facereel program to test");
  return binary;
}

export async function startServe(args = []) {
  const dir = mkdtempSync(path.join(tmpdir(), "facereel-browser-"));
  const child = spawn(facereelBinary(), ["serve", "--listen", "127.0.0.1:0", "--data", path.join(dir, "data"), ...args],
    { stdio: ["ignore", "pipe", "pipe"] });
  let out = "", err = "";
  child.stderr.on("data", (d) => { err += d; });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("facereel serve did not start: " + err)), 30000);
    child.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/listening on (http:\/\/127\.0\.0\.1:\d+)\//);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    child.on("exit", (code) => { clearTimeout(timer); reject(new Error(`facereel serve ended (${code}): ${err}`)); });
  });
  return {
    url,
    stderr: () => err,
    async stop() {
      if (child.exitCode === null) {
        const ended = new Promise((resolve) => child.once("exit", resolve));
        process.kill(child.pid, "SIGTERM");
        await ended;
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
