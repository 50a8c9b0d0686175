import { invoke } from "./bridge.js";

invoke("greet", { name: "page" })
  .then((text) => { document.getElementById("greeting").textContent = text; })
  .catch((error) => console.error("greet failed", error));
