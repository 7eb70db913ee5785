// The page script: supplies the page's cookies and answers the program's "resubmit".
"use strict";

const api = globalThis.browser ?? globalThis.chrome;

function send(name, userInfo) {
  api.runtime.sendMessage({ message: name, userInfo });
}

api.runtime.onMessage.addListener((message, sender, sendResponse) => {
  switch (message.name) {
    case "resubmit":
      // The toolbar was clicked with cookie passing on: answer with this identifier.
      send("QXOpenCurrentSite", { uuid: String(message.userInfo?.uuid ?? ""), cookies: document.cookie });
      break;
    case "cookies":
      sendResponse({ cookies: document.cookie });
      break;
    case "sendCurrentSite":
      send("QXOpenCurrentSite", { cookies: document.cookie });
      break;
    case "sendAllSites":
      send("QXOpenAllSites", { cookies: document.cookie });
      break;
  }
});
