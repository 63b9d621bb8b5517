// Real scans of the virtual LAN of tests/suites/browser.sh, followed in the
// page from start to end: no key (amber), a successful upload to the
// central-service double (green), a workstation without IPv4 address (red),
// and the agent closed in the middle of a scan. Settings (environment):
//   CENTRAL_URL      upload URL of the double in the LAN
//   CENTRAL_LOG      its request log
//   AGENT_CIDR       the workstation's address, removed for the error case
//   LAN_NET          first three octets of the LAN
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import {
  AGENT_URL,
  ARTIFACTS,
  api,
  look,
  openBrowser,
  pageLook,
  rgb,
  startAgent,
  tableRows,
  waitUntil,
} from "./harness.mjs";

const NET = process.env.LAN_NET;
const SCAN_TIMEOUT_MS = 90000;
const ALL_LABELS = new Set([
  "Démarrage du scan...",
  "Découverte des équipements sur le réseau...",
  "Lecture de la table réseau...",
  "Identification des équipements...",
  "Interrogation SNMP/WMI des équipements...",
  "Écoute des annonces UPnP/SSDP...",
  "Scan terminé.",
]);

let browser;
before(async () => {
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
});

// Clicks the scan button and samples the page until the finished look;
// returns what was seen on the way.
async function followScan(page) {
  const seen = { looks: new Set(), labels: new Set(), widths: [] };
  await page.click("#btn-scan");
  const end = Date.now() + SCAN_TIMEOUT_MS;
  for (;;) {
    const state = await page.evaluate(() => ({
      label: document.getElementById("progress-label").textContent,
      width: document.getElementById("progress-fill").style.width,
    }));
    const current = await pageLook(page);
    if (current === "finished") return seen;
    seen.looks.add(current);
    seen.labels.add(state.label);
    seen.widths.push(state.width);
    if (Date.now() > end) throw new Error(`scan not finished; seen ${[...seen.labels]}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

function checkProgress(seen) {
  assert.deepEqual([...seen.looks], ["scanning"]);
  for (const label of seen.labels) assert.ok(ALL_LABELS.has(label), `unexpected label ${label}`);
  assert.ok(seen.labels.has("Découverte des équipements sur le réseau..."), "ping sweep never shown");
  assert.ok(seen.labels.has("Écoute des annonces UPnP/SSDP..."), "SSDP listening never shown");
  for (const w of seen.widths) assert.match(w, /^(100|[1-9]?[0-9])%$/);
  assert.ok(
    seen.widths.some((w) => w !== "0%" && w !== "100%"),
    "the bar never stood between empty and full",
  );
}

function rowByIp(rows, ip) {
  const row = rows.find((r) => r[1] === ip);
  assert.ok(row, `no row for ${ip}`);
  return row;
}

async function checkMessage(page, text, background, color) {
  const msg = await look(page, "#envoi-message");
  assert.deepEqual([msg.text, msg.background, msg.color], [text, rgb(background), rgb(color)]);
}

function ip(command) {
  execFileSync("ip", command.split(" "), { stdio: "inherit" });
}

test("scans of the LAN: no key, then uploaded, then no IPv4 address", async () => {
  const agent = await startAgent();
  const page = await browser.newPage();
  const dialogs = [];
  page.on("dialog", (d) => {
    dialogs.push(d.message());
    d.dismiss();
  });
  try {
    await page.goto(AGENT_URL + "/");
    await page.waitForLoadState("networkidle");

    // 1. No key stored: amber message, the table filled.
    checkProgress(await followScan(page));
    await checkMessage(
      page,
      "Clé API non configurée : résultats disponibles ici uniquement, pas envoyés.",
      "#fef3c7",
      "#92400e",
    );
    const status = (await api("/api/scan/status")).json();
    let rows = await tableRows(page);
    assert.deepEqual(
      rows.map((r) => r[1]),
      status.equipements.map((e) => e.ip),
      "rows in the order received",
    );
    assert.ok(!rows.some((r) => r[1] === `${NET}.10`), "the workstation itself is listed");
    assert.deepEqual(rowByIp(rows, `${NET}.20`), [
      "imprimante",
      `${NET}.20`,
      "00:00:85:00:00:14",
      "Canon",
      "imprimante-compta", // its SNMP name: it has no DNS name
      "-",
      "Pages imprimées: 12345 • Description SNMP: HP LaserJet Pro M404dn • Toner: 38%",
    ]);
    // Name and description from SNMP, full of markup, shown as text.
    assert.deepEqual(rowByIp(rows, `${NET}.70`), [
      "reseau",
      `${NET}.70`,
      "00:00:0c:00:00:46",
      "Cisco",
      "<b>x</b>&amp",
      "-",
      "Description SNMP: <img src=x onerror=alert(1)> Routeur & co",
    ]);
    assert.equal(await page.$$eval("#result-body td *", (els) => els.length), 0, "markup became elements");
    assert.deepEqual(dialogs, []);
    // Typed by its SSDP reply: its specs have no label, the cell is empty.
    assert.deepEqual(rowByIp(rows, `${NET}.72`), [
      "imprimante",
      `${NET}.72`,
      "02:00:00:00:00:48",
      "Inconnu",
      "-",
      "-",
      "",
    ]);
    assert.deepEqual(rowByIp(rows, `${NET}.60`), [
      "pc",
      `${NET}.60`,
      "00:06:5b:00:00:3c",
      "Dell",
      "poste-dell.lan.test",
      "-",
      "-",
    ]);
    // No answer to the default community: no details at all.
    assert.deepEqual(rowByIp(rows, `${NET}.30`), [
      "nas",
      `${NET}.30`,
      "00:11:32:00:00:1e",
      "Synology",
      "-",
      "-",
      "-",
    ]);
    await page.screenshot({ path: join(ARTIFACTS, "scan-sans-cle.png"), fullPage: true });

    // 2. Settings saved through the page, then a scan uploaded: green.
    await page.fill("#api_url", ` ${process.env.CENTRAL_URL} `);
    await page.fill("#api_key", "CLE-LAN-TEST");
    await page.click("#btn-save-config");
    await waitUntil(async () => (await look(page, "#config-status")).text === "Configuration enregistrée.", "saved");
    checkProgress(await followScan(page));
    await checkMessage(page, "Envoyé avec succès (12 équipements, scan #345).", "#f0fdf4", "#15803d");
    rows = await tableRows(page);
    assert.ok(rows.length >= 8, `only ${rows.length} rows`);
    const uploads = readFileSync(process.env.CENTRAL_LOG, "utf8").trim().split("\n").map(JSON.parse);
    assert.equal(uploads.length, 1);
    const headers = Object.fromEntries(uploads[0].headers.map(([k, v]) => [k.toLowerCase(), v]));
    assert.equal(headers["x-api-key"], "CLE-LAN-TEST");
    assert.equal(JSON.parse(uploads[0].body).ip_reseau, `${NET}.0/24`);
    await page.screenshot({ path: join(ARTIFACTS, "scan-envoye.png"), fullPage: true });

    // 3. The workstation loses its address: red error, the table emptied.
    ip(`addr del ${process.env.AGENT_CIDR} dev eth0`);
    try {
      await followScan(page);
    } finally {
      ip(`addr add ${process.env.AGENT_CIDR} dev eth0`);
      ip("route replace 224.0.0.0/4 dev eth0");
    }
    await checkMessage(page, "Erreur : aucune interface IPv4 locale trouvée", "#fee2e2", "#b91c1c");
    assert.deepEqual(await tableRows(page), []);
    assert.equal(await pageLook(page), "finished");
    await page.screenshot({ path: join(ARTIFACTS, "scan-erreur.png"), fullPage: true });
    assert.deepEqual(page.errors, [], "script errors in the page");
  } finally {
    await page.close();
    await agent.stop();
  }
});

test("the agent closed during a scan: French message, usable page", async () => {
  const agent = await startAgent();
  const page = await browser.newPage();
  try {
    await page.goto(AGENT_URL + "/");
    await page.waitForLoadState("networkidle");
    await page.click("#btn-scan");
    await waitUntil(
      async () =>
        (await page.$eval("#progress-label", (el) => el.textContent)) ===
        "Découverte des équipements sur le réseau...",
      "the ping sweep",
    );
    await agent.kill();
    await waitUntil(async () => (await pageLook(page)) === "finished", "the finished look", 5000);
    await checkMessage(page, "Erreur : agent injoignable, suivi du scan interrompu.", "#fee2e2", "#b91c1c");
    assert.equal(await page.$eval("#btn-scan", (b) => b.disabled), false);
    assert.deepEqual(page.errors, [], "script errors in the page");
  } finally {
    await page.close();
    await agent.stop();
  }
});
