// Keeps Blob bodies away from the app's commands. The engine hands a request
// body to the scheme handler as it stands, and asking for a body that holds a
// Blob (a File, a slice, a form with a file) ends the whole process, in the
// engine, before a byte is read. So a command call is taken apart here, in the
// page, and sent on with nothing of the caller's own: the address as a
// string and the body as bytes, each read exactly once. What the caller gave
// is read once by the engine's own Request constructor, whose brand checks no
// tag, getter or toString can fool; a second read of the caller's objects
// could give something else. XMLHttpRequest, which cannot wait for a body to
// be read, may not call commands at all. A worker's requests would pass by
// this script, and the app's pages use none, so none can be started.
// The engine injects it into every frame, also the empty and srcdoc frames
// the app's pages may make (which no address pattern matches); it stays out
// of frames of other origins, whose pages keep their workers. The app's page
// is always the top one, so a frame that may look into it is the app's.
(function () {
  try {
    if (window.top.location.protocol !== 'quorvelle:') return;
  } catch (error) {
    return;
  }
  const OriginalRequest = window.Request;
  const originalFetch = window.fetch;
  const isCommand = function (url) {
    const target = new URL(url);
    return target.protocol === 'quorvelle:' && target.pathname.startsWith('/ipc/');
  };
  const fixed = function (target, name, value) {
    Object.defineProperty(target, name, { value: value, writable: false, configurable: false, enumerable: true });
  };

  const unreadable = function (error) {
    return new TypeError("a command's body could not be read: " + (error && error.message ? error.message : error));
  };
  // The call as the engine would send it, with its body read into bytes.
  const commandFetch = function (request) {
    const type = request.headers.get('Content-Type') || '';
    if (type.toLowerCase().startsWith('multipart/form-data'))
      return Promise.reject(new TypeError('commands take a JSON or byte body, not a form'));
    const hasBody = request.method !== 'GET' && request.method !== 'HEAD';
    const read = hasBody ? request.arrayBuffer() : Promise.resolve(undefined);
    return read.then(
      function (bytes) {
        return originalFetch.call(window, request.url, {
          method: request.method,
          headers: request.headers,
          body: bytes,
          mode: request.mode,
          credentials: request.credentials,
          cache: request.cache,
          redirect: request.redirect,
          referrer: request.referrer,
          referrerPolicy: request.referrerPolicy,
          integrity: request.integrity,
          keepalive: request.keepalive,
          signal: request.signal,
        });
      },
      function (error) {
        throw unreadable(error);
      },
    );
  };

  fixed(window, 'fetch', function fetch(input, init) {
    let request;
    try {
      request = new OriginalRequest(input, init);
    } catch (error) {
      return Promise.reject(error);
    }
    // Other calls go out as the engine's own copy, never the caller's objects.
    return isCommand(request.url) ? commandFetch(request) : originalFetch.call(window, request);
  });

  for (const name of ['Worker', 'SharedWorker']) {
    if (!(name in window)) continue;
    fixed(window, name, function () {
      throw new TypeError(name + " is not available on the app's pages");
    });
  }

  const originalOpen = XMLHttpRequest.prototype.open;
  fixed(XMLHttpRequest.prototype, 'open', function open(method, url) {
    const address = String(url);
    let command = false;
    try {
      command = isCommand(new URL(address, document.baseURI).href);
    } catch (error) {
      // Not an address: the engine's own open reports it.
    }
    if (command) throw new TypeError('commands are called with fetch, not XMLHttpRequest');
    const rest = Array.prototype.slice.call(arguments, 2);
    return originalOpen.apply(this, [method, address].concat(rest));
  });
})();
