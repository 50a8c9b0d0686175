// Keeps Blob bodies away from the app's commands. The engine hands a request
// body to the scheme handler as it stands, and asking for a body that holds a
// Blob (a File, a slice, a form with a file) ends the whole process, in the
// engine, before a byte is read. So in every frame such a body is read here,
// in the page, and the call goes out with its bytes instead; XMLHttpRequest,
// which cannot wait for that, refuses it. A worker's requests would pass by
// this script, and the app's pages use none, so none can be started.
(function () {
  const refusal = "commands take a JSON or byte body, not a Blob, File or form";
  const commandUrl = function (url) {
    try {
      const target = new URL(url, document.baseURI);
      return target.protocol === "quorvelle:" && target.pathname.startsWith("/ipc/");
    } catch (error) {
      return false;
    }
  };
  // By tag, not instanceof: a value may come from another frame's globals.
  const kind = function (value) {
    return Object.prototype.toString.call(value).slice(8, -1);
  };
  // Bodies the engine keeps as plain bytes.
  const plain = function (body) {
    return body === undefined || body === null || typeof body === "string" || ArrayBuffer.isView(body) ||
      ["ArrayBuffer", "URLSearchParams"].includes(kind(body));
  };

  const originalFetch = window.fetch;
  window.fetch = function fetch(input, init) {
    const fromRequest = kind(input) === "Request";
    if (!commandUrl(fromRequest ? input.url : String(input)) || (!fromRequest && plain(init && init.body)))
      return originalFetch.apply(this, arguments);
    if (init && kind(init.body) === "FormData") return Promise.reject(new TypeError(refusal));
    let request;
    try {
      request = new Request(input, init);
    } catch (error) {
      return Promise.reject(error);
    }
    return request.arrayBuffer().then(function (bytes) {
      return originalFetch.call(window, request.url, {
        method: request.method,
        headers: request.headers,
        body: request.method === "GET" || request.method === "HEAD" ? undefined : bytes,
        mode: request.mode,
        credentials: request.credentials,
        cache: request.cache,
        redirect: request.redirect,
        referrer: request.referrer,
        keepalive: request.keepalive,
        signal: request.signal,
      });
    });
  };

  for (const name of ["Worker", "SharedWorker"]) {
    if (!(name in window)) continue;
    window[name] = function () {
      throw new TypeError(name + " is not available on the app's pages");
    };
  }

  const urls = new WeakMap();
  const originalOpen = XMLHttpRequest.prototype.open;
  const originalSend = XMLHttpRequest.prototype.send;
  XMLHttpRequest.prototype.open = function open(method, url) {
    urls.set(this, String(url));
    return originalOpen.apply(this, arguments);
  };
  XMLHttpRequest.prototype.send = function send(body) {
    if (commandUrl(urls.get(this)) && !plain(body) && !kind(body).endsWith("Document"))
      throw new TypeError(refusal);
    return originalSend.apply(this, arguments);
  };
})();
