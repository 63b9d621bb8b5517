// The settings card and the page's fixed texts, against the real agent.
import { test, before, after, beforeEach, afterEach } from "node:test";
import assert from "node:assert/strict";
import { mkdir, rm } from "node:fs/promises";
import { join } from "node:path";
import {
  AGENT_URL,
  DEFAULT_API_URL,
  api,
  look,
  openBrowser,
  pageLook,
  rgb,
  saveSettings,
  startAgent,
  waitUntil,
} from "./harness.mjs";

const GREEN = rgb("#16a34a");
const RED = rgb("#dc2626");

let browser;
let agent;
let page;

before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});
beforeEach(async () => {
  agent = await startAgent();
  page = await browser.newPage();
});
afterEach(async () => {
  assert.deepEqual(page.errors, [], "script errors in the page");
  await page.close();
  await agent.stop();
});

// Page timers run only when a test moves the clock (runFor).
async function pauseClock() {
  const t0 = Date.parse("2026-03-02T09:00:00Z");
  await page.clock.install({ time: t0 });
  await page.clock.pauseAt(t0 + 1000);
}

// Opens the page and waits until the settings have been loaded into it.
async function openPage() {
  const loaded = page.waitForResponse((r) => r.url() === `${AGENT_URL}/api/config`);
  await page.goto(AGENT_URL + "/");
  await loaded;
  await page.waitForLoadState("networkidle");
}

function fields() {
  return page.evaluate(() =>
    Object.fromEntries(
      ["api_url", "api_key", "snmp_community", "wmi_user", "wmi_password"].map((id) => {
        const el = document.getElementById(id);
        return [id, { value: el.value, placeholder: el.placeholder, type: el.type }];
      }),
    ),
  );
}

test("the page's fixed texts, labels and first look", async () => {
  await openPage();
  const doc = await page.evaluate(() => ({
    lang: document.documentElement.lang,
    charset: document.characterSet,
    title: document.title,
    viewport: document.querySelector('meta[name="viewport"]').content,
    logo: document.querySelector(".topbar .logo").textContent,
    accent: document.querySelector(".logo span").textContent,
    agentSmall: document.querySelector(".logo small").textContent,
    headings: [...document.querySelectorAll(".card h2")].map((h) => h.textContent),
    hints: [...document.querySelectorAll(".hint")].map((h) => h.textContent),
    labels: [...document.querySelectorAll("label")].map((l) => [l.textContent, l.htmlFor]),
    buttons: [...document.querySelectorAll("button")].map((b) => [b.id, b.textContent]),
    header: [...document.querySelectorAll("#result-table thead th")].map((th) => th.textContent),
    progressLabel: document.getElementById("progress-label").textContent,
    message: document.getElementById("envoi-message").textContent,
    rows: document.getElementById("result-body").children.length,
    status: document.getElementById("config-status").textContent,
    lastInBody: document.body.lastElementChild.outerHTML,
    outside: [...document.querySelectorAll("script[src], link[href], img, iframe")].map(
      (e) => e.getAttribute("src") || e.getAttribute("href") || e.tagName,
    ),
  }));
  assert.deepEqual(doc, {
    lang: "fr",
    charset: "UTF-8",
    title: "Calvora Agent",
    viewport: "width=device-width, initial-scale=1.0",
    logo: "Calvora Agent",
    accent: "ora",
    agentSmall: "Agent",
    headings: ["Configuration", "Scan du réseau local"],
    hints: [
      "Colle ici la clé API du site (récupérée dans l'admin Calvora).",
      "Sans identifiants WMI, les PC apparaîtront avec IP/MAC/fabricant uniquement (pas de CPU/RAM/disque). " +
        "Le compte doit avoir les droits d'administration locale sur les postes cibles, et le pare-feu Windows " +
        'doit autoriser "Windows Management Instrumentation (WMI)" en entrée.',
      "Lance le scan depuis un poste connecté au réseau du client.",
    ],
    labels: [
      ["URL de l'API", "api_url"],
      ["Clé API du site", "api_key"],
      ["Community SNMP (copieurs, switchs, NAS)", "snmp_community"],
      ["Utilisateur WMI (optionnel, pour specs détaillées des PC Windows)", "wmi_user"],
      ["Mot de passe WMI", "wmi_password"],
    ],
    buttons: [
      ["btn-save-config", "Enregistrer"],
      ["btn-scan", "Démarrer le scan"],
    ],
    header: ["Type", "IP", "MAC", "Fabricant", "Hostname", "OS", "Détails"],
    progressLabel: "En cours...",
    message: "",
    rows: 0,
    status: "",
    lastInBody: '<script src="/app.js"></script>',
    outside: ["/style.css", "/app.js"],
  });
  assert.equal(await pageLook(page), "idle");

  const colours = await page.evaluate(() => {
    const c = (sel, prop) => getComputedStyle(document.querySelector(sel))[prop];
    return {
      page: [c("body", "backgroundColor"), c("body", "color")],
      topbar: [c(".topbar", "backgroundColor"), c(".topbar", "color")],
      accent: c(".logo span", "color"),
      agent: c(".logo small", "color"),
      card: [c(".card", "backgroundColor"), c(".card", "borderRadius")],
      hint: c(".hint", "color"),
      label: [c("label", "color"), c("label", "display")],
      input: [c("input", "borderTopColor"), c("input", "borderRadius"), c("input", "borderTopWidth")],
      button: [c("#btn-scan", "backgroundColor"), c("#btn-scan", "color")],
      container: c(".container", "maxWidth"),
    };
  });
  assert.deepEqual(colours, {
    page: [rgb("#f4f6f8"), rgb("#1a1a1a")],
    topbar: [rgb("#0f172a"), rgb("#ffffff")],
    accent: rgb("#3b82f6"),
    agent: rgb("#94a3b8"),
    card: [rgb("#ffffff"), "10px"],
    hint: rgb("#64748b"),
    label: [rgb("#475569"), "block"],
    input: [rgb("#cbd5e1"), "6px", "1px"],
    button: [rgb("#3b82f6"), rgb("#ffffff")],
    container: "800px",
  });
});

test("without stored settings: default URL, empty fields, first placeholders", async () => {
  await openPage();
  assert.deepEqual(await fields(), {
    api_url: { value: DEFAULT_API_URL, placeholder: DEFAULT_API_URL, type: "text" },
    api_key: { value: "", placeholder: "Clé API", type: "password" },
    snmp_community: { value: "", placeholder: "public (par défaut)", type: "text" },
    wmi_user: { value: "", placeholder: "DOMAINE\\utilisateur", type: "text" },
    wmi_password: { value: "", placeholder: "Mot de passe", type: "password" },
  });
});

test("with stored settings: values shown, secrets never, their placeholders say so", async () => {
  const saved = await saveSettings({
    api_url: "https://inventaire.example/api/scan.php",
    api_key: "CLE-SECRETE",
    snmp_community: "comm-bureau",
    wmi_user: "BUREAU\\admin",
    wmi_password: "MDP-SECRET",
  });
  assert.equal(saved.status, 200);
  await openPage();
  assert.deepEqual(await fields(), {
    api_url: { value: "https://inventaire.example/api/scan.php", placeholder: DEFAULT_API_URL, type: "text" },
    api_key: { value: "", placeholder: "Clé déjà enregistrée (laisser vide pour ne pas changer)", type: "password" },
    snmp_community: { value: "comm-bureau", placeholder: "public (par défaut)", type: "text" },
    wmi_user: { value: "BUREAU\\admin", placeholder: "DOMAINE\\utilisateur", type: "text" },
    wmi_password: {
      value: "",
      placeholder: "Mot de passe déjà enregistré (laisser vide pour ne pas changer)",
      type: "password",
    },
  });
  const html = await page.content();
  assert.ok(!html.includes("CLE-SECRETE") && !html.includes("MDP-SECRET"), "a secret reached the page");

  // Saving with the secret fields left empty keeps both stored secrets.
  await page.click("#btn-save-config");
  await waitUntil(async () => (await look(page, "#config-status")).text === "Configuration enregistrée.", "saved");
  const cfg = (await api("/api/config")).json();
  assert.equal(cfg.api_key_saisie, true);
  assert.equal(cfg.wmi_pass_saisi, true);
  assert.equal(cfg.snmp_community, "comm-bureau");
});

test("save sends the five trimmed fields; the green status goes 3 s later", async () => {
  await pauseClock();
  await openPage();
  await page.fill("#api_url", "  http://10.77.6.5/api/scan.php \t");
  await page.fill("#api_key", "  CLE-123  ");
  await page.fill("#snmp_community", " prive ");
  await page.fill("#wmi_user", "\tDOMAINE\\tech  ");
  await page.fill("#wmi_password", "  mot de passe  ");
  const request = page.waitForRequest((r) => r.url() === `${AGENT_URL}/api/config` && r.method() === "POST");
  await page.click("#btn-save-config");
  const sent = await request;
  assert.equal(sent.headers()["content-type"], "application/json");
  assert.equal(
    sent.postData(),
    '{"api_url":"http://10.77.6.5/api/scan.php","api_key":"CLE-123","snmp_community":"prive",' +
      '"wmi_user":"DOMAINE\\\\tech","wmi_password":"mot de passe"}',
  );
  await waitUntil(async () => (await look(page, "#config-status")).text !== "", "the status text");
  const status = await look(page, "#config-status");
  assert.deepEqual([status.text, status.color], ["Configuration enregistrée.", GREEN]);

  // The fields stay as typed; the settings are not fetched again.
  assert.equal((await fields()).api_url.value, "  http://10.77.6.5/api/scan.php \t");
  const cfg = (await api("/api/config")).json();
  assert.deepEqual(cfg, {
    api_key_saisie: true,
    api_url: "http://10.77.6.5/api/scan.php",
    snmp_community: "prive",
    wmi_pass_saisi: true,
    wmi_user: "DOMAINE\\tech",
  });

  await page.clock.runFor(2990);
  assert.equal((await look(page, "#config-status")).text, "Configuration enregistrée.");
  await page.clock.runFor(20);
  assert.equal((await look(page, "#config-status")).text, "");
});

test("a failed save shows the red text, which stays; a later success is green", async () => {
  await pauseClock();
  await openPage();
  // A folder where the settings file should be: the agent cannot write it.
  await mkdir(join(agent.configPath, "bloque"), { recursive: true });
  await page.fill("#snmp_community", "prive");
  const reply = page.waitForResponse((r) => r.url() === `${AGENT_URL}/api/config` && r.request().method() === "POST");
  await page.click("#btn-save-config");
  assert.equal((await reply).status(), 500);
  await waitUntil(async () => (await look(page, "#config-status")).text !== "", "the status text");
  let status = await look(page, "#config-status");
  assert.deepEqual([status.text, status.color], ["Erreur lors de l'enregistrement.", RED]);
  await page.clock.runFor(10000);
  status = await look(page, "#config-status");
  assert.deepEqual([status.text, status.color], ["Erreur lors de l'enregistrement.", RED]);

  await rm(agent.configPath, { recursive: true });
  await page.click("#btn-save-config");
  await waitUntil(async () => (await look(page, "#config-status")).color === GREEN, "the green status");
  assert.equal((await look(page, "#config-status")).text, "Configuration enregistrée.");
  assert.equal((await api("/api/config")).json().snmp_community, "prive");
});

test("a failure after a success keeps its red text past the first 3 s", async () => {
  await pauseClock();
  await openPage();
  await page.click("#btn-save-config");
  await waitUntil(async () => (await look(page, "#config-status")).text !== "", "the first status");
  await page.clock.runFor(2000);
  await rm(agent.configPath, { recursive: true, force: true });
  await mkdir(join(agent.configPath, "bloque"), { recursive: true });
  await page.click("#btn-save-config");
  await waitUntil(async () => (await look(page, "#config-status")).color === RED, "the red status");
  await page.clock.runFor(1500); // past the first save's 3 s
  assert.equal((await look(page, "#config-status")).text, "Erreur lors de l'enregistrement.");
});

test("agent unreachable: the page says so in French and stays usable", async () => {
  // Settings that cannot be loaded.
  await page.route("**/api/config", (route) => route.abort());
  await page.goto(AGENT_URL + "/");
  await waitUntil(async () => (await look(page, "#config-status")).text !== "", "the status text");
  let status = await look(page, "#config-status");
  assert.deepEqual([status.text, status.color], ["Agent injoignable : configuration non chargée.", RED]);
  assert.equal((await fields()).api_url.value, DEFAULT_API_URL);
  await page.unroute("**/api/config");

  // The agent closed: saving and scanning say so and the page stays usable.
  await agent.kill();
  await page.click("#btn-save-config");
  await waitUntil(
    async () => (await look(page, "#config-status")).text === "Agent injoignable : configuration non enregistrée.",
    "the save failure",
  );
  assert.equal((await look(page, "#config-status")).color, RED);

  await page.click("#btn-scan");
  await waitUntil(async () => (await pageLook(page)) === "finished", "the finished look");
  const msg = await look(page, "#envoi-message");
  assert.deepEqual(
    [msg.text, msg.color, msg.background],
    ["Erreur : agent injoignable, le scan n'a pas démarré.", rgb("#b91c1c"), rgb("#fee2e2")],
  );
  assert.equal(await page.$eval("#result-body", (b) => b.children.length), 0);
});
