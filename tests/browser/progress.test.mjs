// The scan card fed with chosen status documents: step labels, the bar's
// rounding, the details text, the outcome colours and the end of polling.
// The page is served by the real agent; only the two scan routes are
// answered by the test, and the page's timers move with a paused clock.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { AGENT_URL, look, openBrowser, pageLook, rgb, startAgent, tableRows, waitUntil } from "./harness.mjs";

let browser;
let agent;
let page;
let queue = []; // status documents still to serve, one per poll
let polls = 0;

before(async () => {
  agent = await startAgent();
  browser = await openBrowser();
  page = await browser.newPage();
  const t0 = Date.parse("2026-03-02T09:00:00Z");
  await page.clock.install({ time: t0 });
  await page.clock.pauseAt(t0 + 1000);
  await page.route("**/api/scan/start", (route) =>
    route.fulfill({ contentType: "application/json", body: '{"status":"demarre"}\n' }),
  );
  await page.route("**/api/scan/status", (route) => {
    polls++;
    const doc = queue.length > 1 ? queue.shift() : queue[0];
    route.fulfill({ contentType: "application/json", body: JSON.stringify(doc) + "\n" });
  });
  await page.goto(AGENT_URL + "/");
  await page.waitForLoadState("networkidle");
});
after(async () => {
  assert.deepEqual(page?.errors ?? [], [], "script errors in the page");
  await browser?.close();
  await agent?.stop();
});

const progress = () =>
  page.evaluate(() => [
    document.getElementById("progress-label").textContent,
    document.getElementById("progress-fill").style.width,
  ]);

// Moves the clock to the next poll and waits until the page shows want.
async function nextPoll(want) {
  const before = polls;
  await page.clock.runFor(800);
  await waitUntil(async () => polls === before + 1, "one poll");
  await waitUntil(async () => JSON.stringify(await progress()) === JSON.stringify(want), `progress ${want}`, 3000);
}

const running = (etape, done, total) => ({ en_cours: true, etape, done, total, termine: false, envoye: false });

test("a followed scan: labels, rounded bar, then the table and a green message", async () => {
  queue = [
    running("ping_sweep", 127, 254),
    running("etape_inconnue", 1, 8),
    running("lecture_arp", 0, 0),
    running("", 2, 3),
    running("identification", 23, 40),
    running("enrichissement", 1, 2),
    running("decouverte_ssdp", 0, 1),
    running("termine", 1, 1),
  ];
  await page.click("#btn-scan");
  await waitUntil(async () => (await pageLook(page)) === "scanning", "the scanning look");
  assert.deepEqual(await progress(), ["Démarrage du scan...", "0%"]);

  await nextPoll(["Découverte des équipements sur le réseau...", "50%"]);
  await nextPoll(["En cours...", "13%"]);
  await nextPoll(["Lecture de la table réseau...", "13%"]); // total 0: the bar stays
  await nextPoll(["En cours...", "67%"]);
  await nextPoll(["Identification des équipements...", "58%"]); // 57.5 rounds upward
  await nextPoll(["Interrogation SNMP/WMI des équipements...", "50%"]);
  await nextPoll(["Écoute des annonces UPnP/SSDP...", "0%"]);
  // Uploading: the last step is reported but the scan is not finished yet.
  queue = [running("termine", 1, 1)];
  await nextPoll(["Scan terminé.", "100%"]);
  await page.clock.runFor(800);
  assert.equal(await pageLook(page), "scanning");

  queue = [
    {
      en_cours: false,
      etape: "termine",
      done: 1,
      total: 1,
      termine: true,
      equipements: [
        {
          type: "pc",
          ip: "10.1.2.60",
          mac: "00:06:5b:00:00:3c",
          fabricant: "Dell",
          hostname: "",
          os: "Windows 11 Pro",
          specs: {
            coeurs_cpu: "8",
            cpu: "Intel Core i7",
            disque_libre_go: "120",
            disque_total_go: "476",
            fabricant_machine: "Dell Inc.",
            modele: "OptiPlex 7090",
            ram_go: "16",
          },
        },
        {
          type: "inconnu",
          ip: "10.1.2.40",
          mac: "02:00:00:00:00:28",
          fabricant: "Inconnu",
          hostname: "tv.lan",
          os: "",
          specs: { ssdp_location: "http://10.1.2.40/d.xml", ssdp_server: "Linux UPnP/1.0" },
        },
        { type: "nas", ip: "10.1.2.30", mac: "00:11:32:00:00:1e", fabricant: "Synology", specs: {} },
        {
          type: "imprimante",
          ip: "10.1.2.20",
          mac: "00:00:85:00:00:14",
          fabricant: "Canon",
          hostname: "<i>copieur</i>",
          os: "",
          specs: { niveau_toner: "3", niveau_toner_pct: "38%", nom_snmp: "copieur" },
        },
      ],
      subnet: "10.1.2.0/24",
      envoye: true,
      message_envoi: "Envoyé avec succès (4 équipements, scan #7).",
    },
  ];
  const before = polls;
  await page.clock.runFor(800);
  await waitUntil(async () => (await pageLook(page)) === "finished", "the finished look");
  const msg = await look(page, "#envoi-message");
  assert.deepEqual(
    [msg.text, msg.background, msg.color],
    ["Envoyé avec succès (4 équipements, scan #7).", rgb("#f0fdf4"), rgb("#15803d")],
  );
  assert.deepEqual(await tableRows(page), [
    [
      "pc",
      "10.1.2.60",
      "00:06:5b:00:00:3c",
      "Dell",
      "-",
      "Windows 11 Pro",
      "Cœurs: 8 • CPU: Intel Core i7 • Libre: 120 Go • Disque: 476 Go • Marque: Dell Inc. • Modèle: OptiPlex 7090 • RAM: 16 Go",
    ],
    ["inconnu", "10.1.2.40", "02:00:00:00:00:28", "Inconnu", "tv.lan", "-", ""],
    ["nas", "10.1.2.30", "00:11:32:00:00:1e", "Synology", "-", "-", "-"],
    ["imprimante", "10.1.2.20", "00:00:85:00:00:14", "Canon", "<i>copieur</i>", "-", "Toner: 38%"],
  ]);
  assert.equal(await page.$$eval("#result-body td *", (els) => els.length), 0, "markup in a cell");
  assert.deepEqual(
    await page.$$eval("#result-body tr td:last-child", (tds) => tds.map((td) => td.className)),
    ["specs-cell", "specs-cell", "specs-cell", "specs-cell"],
  );

  // Polling has stopped.
  await page.clock.runFor(5000);
  assert.equal(polls, before + 1);
});

test("a scan ending in error: red text, empty table, upload message ignored", async () => {
  queue = [
    {
      en_cours: false,
      etape: "termine",
      done: 1,
      total: 1,
      termine: true,
      erreur: "aucune interface IPv4 locale trouvée",
      envoye: false,
      message_envoi: "ne doit pas paraître",
    },
  ];
  await page.click("#btn-scan");
  await waitUntil(async () => (await pageLook(page)) === "scanning", "the scanning look");
  assert.deepEqual(await progress(), ["Démarrage du scan...", "0%"]);
  await page.clock.runFor(800);
  await waitUntil(async () => (await pageLook(page)) === "finished", "the finished look");
  const msg = await look(page, "#envoi-message");
  assert.deepEqual(
    [msg.text, msg.background, msg.color],
    ["Erreur : aucune interface IPv4 locale trouvée", rgb("#fee2e2"), rgb("#b91c1c")],
  );
  assert.deepEqual(await tableRows(page), []);
});

test("a scan without key after an error: amber message, rows back", async () => {
  queue = [
    {
      en_cours: false,
      etape: "termine",
      done: 1,
      total: 1,
      termine: true,
      equipements: [{ type: "reseau", ip: "10.1.2.1", mac: "00:09:5b:00:00:01", fabricant: "Netgear" }],
      subnet: "10.1.2.0/24",
      envoye: false,
      message_envoi: "Clé API non configurée : résultats disponibles ici uniquement, pas envoyés.",
    },
  ];
  await page.click("#btn-scan");
  await page.clock.runFor(800);
  await waitUntil(async () => (await pageLook(page)) === "finished", "the finished look");
  const msg = await look(page, "#envoi-message");
  assert.deepEqual(
    [msg.text, msg.background, msg.color],
    [
      "Clé API non configurée : résultats disponibles ici uniquement, pas envoyés.",
      rgb("#fef3c7"),
      rgb("#92400e"),
    ],
  );
  assert.deepEqual(await tableRows(page), [["reseau", "10.1.2.1", "00:09:5b:00:00:01", "Netgear", "-", "-", "-"]]);
});
