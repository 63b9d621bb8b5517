// Shared pieces of the page tests: the real agent started from a fresh
// folder, Debian's headless Chromium, and small waiting helpers.
//
// The tests run inside a network namespace of their own (tests/suites/
// browser.sh), so the agent's port 8090 and its scans stay there. Settings
// from the environment:
//   CALVORA_AGENT            the agent binary (required)
//   CALVORA_DEFAULT_API_URL  the URL the binary was built with (required)
//   CALVORA_ARTIFACTS        folder for screenshots (default: a temp folder)
import { spawn } from "node:child_process";
import { copyFile, mkdir, mkdtemp, rm, writeFile, chmod } from "node:fs/promises";
import { networkInterfaces, tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

export const AGENT_URL = "http://localhost:8090";
export const DEFAULT_API_URL = required("CALVORA_DEFAULT_API_URL");
export const ARTIFACTS = process.env.CALVORA_ARTIFACTS || tmpdir();

const CHROMIUM_FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

function required(name) {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set (run through tests/suites/browser.sh)`);
  return v;
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls fn (async) until it returns a truthy value; returns that value.
export async function waitUntil(fn, what, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(50);
  }
}

// Plain requests to the agent from Node, as the page makes them.
export async function api(path, options = {}) {
  const resp = await fetch(AGENT_URL + path, options);
  const text = await resp.text();
  return { status: resp.status, text, json: () => JSON.parse(text) };
}

export function saveSettings(settings) {
  return api("/api/config", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(settings),
  });
}

// The agent scans the /24 of the first address it finds: refuse to start it
// anywhere but in a namespace of a virtual LAN (10.77.0.0/16) or one with
// loopback alone.
function checkIsolated() {
  for (const [name, addrs] of Object.entries(networkInterfaces())) {
    for (const a of addrs) {
      if (a.internal || a.family !== "IPv4") continue;
      if (!a.address.startsWith("10.77.")) {
        throw new Error(`${name} has ${a.address}: run the page tests through tests/suites/browser.sh`);
      }
    }
  }
}

// Starts the real agent from a fresh folder (it keeps config.json beside
// itself). Its browser launch goes to a stand-in for xdg-open.
export async function startAgent() {
  checkIsolated();
  const dir = await mkdtemp(join(tmpdir(), "cv6-agent-"));
  const binary = join(dir, "calvora-agent");
  await copyFile(required("CALVORA_AGENT"), binary);
  await chmod(binary, 0o755);
  await mkdir(join(dir, "bin"));
  await writeFile(join(dir, "bin", "xdg-open"), "#!/bin/sh\nexit 0\n", { mode: 0o755 });

  // Its sealing key goes to the fresh folder too, not to the user's own.
  const env = {
    ...process.env,
    PATH: `${join(dir, "bin")}:${process.env.PATH}`,
    XDG_CONFIG_HOME: join(dir, "xdg"),
  };
  for (const k of ["http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"]) delete env[k];
  const child = spawn(binary, [], { cwd: dir, env, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const exited = new Promise((resolve) => child.on("exit", resolve));

  const agent = {
    dir,
    configPath: join(dir, "config.json"),
    get output() {
      return output;
    },
    // Ends the agent (as closing its console does) and waits for it.
    async kill() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
      await exited;
    },
    async stop() {
      await agent.kill();
      await rm(dir, { recursive: true, force: true });
    },
  };
  try {
    await waitUntil(async () => (await api("/api/scan/status")).status === 200, "the agent on port 8090", 10000);
  } catch (e) {
    await agent.stop();
    throw new Error(`${e.message}; agent output: ${output}`);
  }
  return agent;
}

// Debian's Chromium with a fresh profile; page errors are collected in
// page.errors so that a test can check the script never failed.
export async function openBrowser() {
  const profile = await mkdtemp(join(tmpdir(), "cv6-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 1000, height: 800 },
  });
  return {
    context,
    async newPage() {
      const page = await context.newPage();
      page.errors = [];
      page.on("pageerror", (e) => page.errors.push(String(e)));
      return page;
    },
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// "#16a34a" -> "rgb(22, 163, 74)", as getComputedStyle reports colours.
export function rgb(hex) {
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
}

// Text, colour and background of an element, as drawn.
export function look(page, selector) {
  return page.$eval(selector, (el) => {
    const cs = getComputedStyle(el);
    return { text: el.textContent, color: cs.color, background: cs.backgroundColor, shown: el.offsetParent !== null };
  });
}

// Which of the page's three looks it shows (or a mix, named by its parts).
export function pageLook(page) {
  return page.evaluate(() => {
    const scanDisabled = document.getElementById("btn-scan").disabled;
    const progress = !document.getElementById("progress-box").hidden;
    const result = !document.getElementById("result-box").hidden;
    if (!scanDisabled && !progress && !result) return "idle";
    if (scanDisabled && progress && !result) return "scanning";
    if (!scanDisabled && !progress && result) return "finished";
    return `mixed(disabled=${scanDisabled},progress=${progress},result=${result})`;
  });
}

// The result table as rows of cell texts.
export function tableRows(page) {
  return page.$$eval("#result-body tr", (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
}
