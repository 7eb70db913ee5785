// The browser side of the extension: relays the browser's occasions to the TavroExtension
// program (native messaging) and answers its requests. See PROTOCOL.md.
"use strict";

const api = globalThis.browser ?? globalThis.chrome;
const host = "com.quarnby.tavro_extension";
const postprocessingCommands = ["SendMP4", "SendAudio", "SendOstrel"];

let port = null;
let nextValidation = 1;
const validations = new Map();

function connect() {
  port = api.runtime.connectNative(host);
  port.onMessage.addListener(received);
  port.onDisconnect.addListener(() => {
    port = null;
    for (const resolve of validations.values()) resolve(null);
    validations.clear();
  });
}

function post(message) {
  if (!port) connect();
  port.postMessage(message);
}

function event(name, fields) {
  post({ type: "event", event: name, ...fields });
}

// An event whose answer comes back as a "validation" with its identifier.
function validate(name, fields) {
  const id = nextValidation++;
  return new Promise((resolve) => {
    validations.set(id, resolve);
    event(name, { id, ...fields });
  });
}

async function tabOrNull(id) {
  try {
    return await api.tabs.get(id);
  } catch {
    return null;
  }
}

function hasPage(tab) {
  return Boolean(tab && tab.url);
}

async function answer(request) {
  switch (request.request) {
    case "containingTab": {
      const tab = await tabOrNull(request.page.tab);
      return tab ? { tab: { tab: tab.id } } : {};
    }
    case "containingWindow": {
      const tab = await tabOrNull(request.tab.tab);
      return tab ? { window: { window: tab.windowId } } : {};
    }
    case "allTabs": {
      const tabs = await api.tabs.query({ windowId: request.window.window });
      tabs.sort((a, b) => a.index - b.index);
      return { tabs: tabs.map((tab) => ({ tab: tab.id })) };
    }
    case "activeTab": {
      const [tab] = await api.tabs.query({ windowId: request.window.window, active: true });
      return tab ? { tab: { tab: tab.id } } : {};
    }
    case "activePage": {
      const tab = await tabOrNull(request.tab.tab);
      return hasPage(tab) ? { page: { tab: tab.id, frame: 0 } } : {};
    }
    case "properties": {
      const tab = await tabOrNull(request.page.tab);
      if (!hasPage(tab)) return {};
      return {
        properties: { url: tab.url, title: tab.title ?? "", usesPrivateBrowsing: tab.incognito, active: tab.active },
      };
    }
  }
  return {};
}

function received(message) {
  switch (message.type) {
    case "request":
      answer(message)
        .catch(() => ({}))
        .then((body) => post({ type: "reply", id: message.id, ...body }));
      break;
    case "dispatch":
      api.tabs
        .sendMessage(message.page.tab, { name: message.name, userInfo: message.userInfo }, { frameId: message.page.frame })
        .catch(() => {});
      break;
    case "validation": {
      const resolve = validations.get(message.id);
      validations.delete(message.id);
      if (resolve) resolve(message);
      break;
    }
    case "error":
      console.warn("TavroExtension:", message.error);
      if (message.id !== undefined && validations.has(message.id)) {
        validations.get(message.id)(null);
        validations.delete(message.id);
      }
      break;
  }
}

async function cookiesOf(tabId, frameId) {
  try {
    const response = await api.tabs.sendMessage(tabId, { name: "cookies" }, { frameId: frameId ?? 0 });
    return response?.cookies ?? "";
  } catch {
    return "";
  }
}

// The toolbar item and the postprocessing items follow the active tab.
async function refreshTab(tab) {
  if (!tab) return;
  const toolbar = await validate("validateToolbarItem", { window: { window: tab.windowId } });
  if (toolbar) {
    toolbar.enabled ? api.action.enable(tab.id) : api.action.disable(tab.id);
    api.action.setBadgeText({ tabId: tab.id, text: toolbar.badgeText ?? "" });
  }
  for (const command of postprocessingCommands) {
    const item = await validate("validateContextMenuItem", { command, page: { tab: tab.id, frame: 0 }, userInfo: {} });
    if (item) api.contextMenus.update(command, { visible: !item.hidden });
  }
}

api.runtime.onInstalled.addListener(() => {
  api.contextMenus.removeAll(() => {
    api.contextMenus.create({ id: "SendSelectedLink", title: "Download Link with Tavro", contexts: ["link"] });
    api.contextMenus.create({ id: "SendMP4", title: "Download as MP4 with Tavro", contexts: ["page", "video"] });
    api.contextMenus.create({ id: "SendAudio", title: "Download Audio with Tavro", contexts: ["page", "video", "audio"] });
    api.contextMenus.create({ id: "SendOstrel", title: "Download and Convert with Ostrel", contexts: ["page", "video"] });
  });
});

api.action.onClicked.addListener((tab) => event("toolbarItemClicked", { window: { window: tab.windowId } }));

api.contextMenus.onClicked.addListener(async (info, tab) => {
  if (!tab) return;
  const userInfo = { cookies: await cookiesOf(tab.id, info.frameId) };
  if (info.menuItemId === "SendSelectedLink") userInfo.selectedLink = info.linkUrl ?? "";
  event("contextMenuItemSelected", { command: info.menuItemId, page: { tab: tab.id, frame: info.frameId ?? 0 }, userInfo });
});

// Firefox asks before it shows the menu, so the items can be validated then.
if (api.menus?.onShown) {
  api.menus.onShown.addListener(async (info, tab) => {
    if (!tab) return;
    const page = { tab: tab.id, frame: info.frameId ?? 0 };
    const link = await validate("validateContextMenuItem", {
      command: "SendSelectedLink",
      page,
      userInfo: info.linkUrl !== undefined ? { selectedLink: info.linkUrl } : {},
    });
    if (link) api.menus.update("SendSelectedLink", { visible: !link.hidden });
    for (const command of postprocessingCommands) {
      const item = await validate("validateContextMenuItem", { command, page, userInfo: {} });
      if (item) api.menus.update(command, { visible: !item.hidden });
    }
    api.menus.refresh();
  });
}

api.tabs.onActivated.addListener(({ tabId }) => tabOrNull(tabId).then(refreshTab));
api.tabs.onUpdated.addListener((tabId, change, tab) => {
  if (change.status === "complete" && tab.active) refreshTab(tab);
});

api.runtime.onMessage.addListener((message, sender) => {
  if (!sender.tab || typeof message.message !== "string") return;
  event("messageReceived", {
    name: message.message,
    page: { tab: sender.tab.id, frame: sender.frameId ?? 0 },
    userInfo: message.userInfo ?? {},
  });
});

api.commands.onCommand.addListener(async (command) => {
  const [tab] = await api.tabs.query({ active: true, currentWindow: true });
  if (!tab) return;
  const name = command === "send-all-sites" ? "sendAllSites" : "sendCurrentSite";
  api.tabs.sendMessage(tab.id, { name }).catch(() => {});
});
