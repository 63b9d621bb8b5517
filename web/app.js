"use strict";

const defaultApiURL = "@CALVORA_DEFAULT_API_URL@";

let pollTimer = null;

const etapeLabels = {
  ping_sweep: "Découverte des équipements sur le réseau...",
  lecture_arp: "Lecture de la table réseau...",
  identification: "Identification des équipements...",
  enrichissement: "Interrogation SNMP/WMI des équipements...",
  decouverte_ssdp: "Écoute des annonces UPnP/SSDP...",
  termine: "Scan terminé.",
};

// Specs keys shown in the details column: label and unit.
const specsLabels = {
  cpu: { label: "CPU", unit: "" },
  coeurs_cpu: { label: "Cœurs", unit: "" },
  ram_go: { label: "RAM", unit: " Go" },
  disque_total_go: { label: "Disque", unit: " Go" },
  disque_libre_go: { label: "Libre", unit: " Go" },
  fabricant_machine: { label: "Marque", unit: "" },
  modele: { label: "Modèle", unit: "" },
  niveau_toner_pct: { label: "Toner", unit: "" },
  compteur_pages: { label: "Pages imprimées", unit: "" },
  description: { label: "Description SNMP", unit: "" },
};

const COLOURS = {
  saved: "#16a34a",
  failed: "#dc2626",
  errorBg: "#fee2e2",
  errorText: "#b91c1c",
  warnBg: "#fef3c7",
  warnText: "#92400e",
  okBg: "#f0fdf4",
  okText: "#15803d",
};

function $(id) {
  return document.getElementById(id);
}

function own(table, key) {
  return typeof key === "string" && Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
}

// ---- Settings ----

let statusClearTimer = null;

function setConfigStatus(text, colour) {
  if (statusClearTimer !== null) {
    clearTimeout(statusClearTimer);
    statusClearTimer = null;
  }
  const status = $("config-status");
  status.textContent = text;
  status.style.color = colour;
}

async function chargerConfig() {
  $("api_url").value = defaultApiURL;
  let cfg;
  try {
    const resp = await fetch("/api/config");
    cfg = await resp.json();
  } catch (e) {
    setConfigStatus("Agent injoignable : configuration non chargée.", COLOURS.failed);
    return;
  }
  if (cfg === null || typeof cfg !== "object") return;
  $("api_url").value = cfg.api_url ? cfg.api_url : defaultApiURL;
  if (cfg.api_key_saisie === true) {
    $("api_key").placeholder = "Clé déjà enregistrée (laisser vide pour ne pas changer)";
  }
  $("snmp_community").value = cfg.snmp_community || "";
  $("wmi_user").value = cfg.wmi_user || "";
  if (cfg.wmi_pass_saisi === true) {
    $("wmi_password").placeholder = "Mot de passe déjà enregistré (laisser vide pour ne pas changer)";
  }
}

async function enregistrerConfig() {
  const body = {
    api_url: $("api_url").value.trim(),
    api_key: $("api_key").value.trim(),
    snmp_community: $("snmp_community").value.trim(),
    wmi_user: $("wmi_user").value.trim(),
    wmi_password: $("wmi_password").value.trim(),
  };
  let resp;
  try {
    resp = await fetch("/api/config", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
  } catch (e) {
    setConfigStatus("Agent injoignable : configuration non enregistrée.", COLOURS.failed);
    return;
  }
  if (resp.ok) {
    setConfigStatus("Configuration enregistrée.", COLOURS.saved);
    statusClearTimer = setTimeout(() => {
      statusClearTimer = null;
      $("config-status").textContent = "";
    }, 3000);
  } else {
    setConfigStatus("Erreur lors de l'enregistrement.", COLOURS.failed);
  }
}

// ---- Scan ----

function showLook(look) {
  $("btn-scan").disabled = look === "scanning";
  $("progress-box").hidden = look !== "scanning";
  $("result-box").hidden = look !== "finished";
}

function setMessage(text, background, colour) {
  const msg = $("envoi-message");
  msg.textContent = text;
  msg.style.background = background;
  msg.style.color = colour;
}

function stopPolling() {
  if (pollTimer !== null) {
    clearInterval(pollTimer);
    pollTimer = null;
  }
}

// The agent could not be reached: back to a usable page, saying why.
function agentInjoignable(text) {
  stopPolling();
  showLook("finished");
  setMessage(text, COLOURS.errorBg, COLOURS.errorText);
  $("result-body").replaceChildren();
}

async function demarrerScan() {
  showLook("scanning");
  $("progress-label").textContent = "Démarrage du scan...";
  $("progress-fill").style.width = "0%";
  try {
    await fetch("/api/scan/start", { method: "POST" });
  } catch (e) {
    agentInjoignable("Erreur : agent injoignable, le scan n'a pas démarré.");
    return;
  }
  stopPolling();
  pollTimer = setInterval(pollStatus, 800);
}

async function pollStatus() {
  let st;
  try {
    const resp = await fetch("/api/scan/status");
    st = await resp.json();
  } catch (e) {
    if (pollTimer !== null) {
      agentInjoignable("Erreur : agent injoignable, suivi du scan interrompu.");
    }
    return;
  }
  if (st === null || typeof st !== "object") return;

  $("progress-label").textContent = own(etapeLabels, st.etape) || "En cours...";
  if (st.total > 0) {
    // done * 100 first: the quotient of two integers is then exact at a half
    // (23 of 40 gives 57.5, not 57.49999...), which rounds upward.
    $("progress-fill").style.width = Math.round((st.done * 100) / st.total) + "%";
  }
  if (st.termine !== true) return;

  stopPolling();
  showLook("finished");
  const body = $("result-body");
  if (st.erreur) {
    setMessage("Erreur : " + st.erreur, COLOURS.errorBg, COLOURS.errorText);
    body.replaceChildren();
    return;
  }
  if (st.envoye === true) {
    setMessage(st.message_envoi || "", COLOURS.okBg, COLOURS.okText);
  } else {
    setMessage(st.message_envoi || "", COLOURS.warnBg, COLOURS.warnText);
  }
  body.replaceChildren();
  for (const eq of Array.isArray(st.equipements) ? st.equipements : []) {
    body.appendChild(ligneEquipement(eq));
  }
}

function cellule(text, className) {
  const td = document.createElement("td");
  td.textContent = text;
  if (className) td.className = className;
  return td;
}

function ligneEquipement(eq) {
  const tr = document.createElement("tr");
  for (const key of ["type", "ip", "mac", "fabricant", "hostname", "os"]) {
    const v = eq[key];
    tr.appendChild(cellule(v ? String(v) : "-"));
  }
  tr.appendChild(cellule(formatSpecs(eq.specs), "specs-cell"));
  return tr;
}

function formatSpecs(specs) {
  if (!specs || typeof specs !== "object" || Object.keys(specs).length === 0) return "-";
  const parts = [];
  for (const [key, value] of Object.entries(specs)) {
    const entry = own(specsLabels, key);
    if (entry) parts.push(entry.label + ": " + value + entry.unit);
  }
  return parts.join(" • ");
}

$("btn-save-config").addEventListener("click", enregistrerConfig);
$("btn-scan").addEventListener("click", demarrerScan);
chargerConfig();
