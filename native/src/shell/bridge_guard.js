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
//
// A page script may replace any built-in before it calls, so this script
// keeps its own copy of each one it uses while it runs first in its frame,
// calls them only through its saved Reflect.apply, hands the engine objects
// without a prototype, and checks the brand of the bytes right before they go
// out. The window gives it the run's key as the one argument of this function
// (appended to the text when it is injected, so it is in no function's source
// text); the key lives only in this closure and goes out only on a call whose
// body this script has turned into bytes. Strict mode keeps any function it
// calls from reaching it through `caller`.
//
// The engine injects it into every frame, also the empty and srcdoc frames
// the app's pages may make (which no address pattern matches); it stays out
// of frames of other origins, whose pages keep their workers. The app's page
// is always the top one, so a frame that may look into it is the app's.
(function (guardKey) {
  'use strict';
  try {
    if (window.top.location.protocol !== 'quorvelle:') return;
  } catch (error) {
    return;
  }
  const apply = Reflect.apply;
  const defineProperty = Reflect.defineProperty;
  const getOwnPropertyDescriptor = Reflect.getOwnPropertyDescriptor;
  const getter = function (prototype, name) {
    return getOwnPropertyDescriptor(prototype, name).get;
  };
  const SavedString = String;
  const SavedTypeError = TypeError;
  const SavedPromise = Promise;
  const promiseReject = Promise.reject;
  const globalWindow = window;
  const globalDocument = document;
  const SavedURL = URL;
  const SavedRequest = Request;
  const originalFetch = fetch;
  const promiseThen = Promise.prototype.then;
  const startsWith = String.prototype.startsWith;
  const toLowerCase = String.prototype.toLowerCase;
  const urlProtocol = getter(URL.prototype, 'protocol');
  const urlPathname = getter(URL.prototype, 'pathname');
  const urlHref = getter(URL.prototype, 'href');
  const nodeBaseURI = getter(Node.prototype, 'baseURI');
  const byteLength = getter(ArrayBuffer.prototype, 'byteLength');
  const headersForEach = Headers.prototype.forEach;
  const requestArrayBuffer = Request.prototype.arrayBuffer;
  const requestSignal = getter(Request.prototype, 'signal');
  const requestHeaders = getter(Request.prototype, 'headers');
  const requestFields = {
    __proto__: null,
    url: getter(Request.prototype, 'url'),
    method: getter(Request.prototype, 'method'),
    mode: getter(Request.prototype, 'mode'),
    credentials: getter(Request.prototype, 'credentials'),
    cache: getter(Request.prototype, 'cache'),
    redirect: getter(Request.prototype, 'redirect'),
    referrer: getter(Request.prototype, 'referrer'),
    referrerPolicy: getter(Request.prototype, 'referrerPolicy'),
    integrity: getter(Request.prototype, 'integrity'),
    keepalive: getter(Request.prototype, 'keepalive'),
  };
  const fieldNames = [
    'url',
    'method',
    'mode',
    'credentials',
    'cache',
    'redirect',
    'referrer',
    'referrerPolicy',
    'integrity',
    'keepalive',
  ];
  const signalAborted = getter(AbortSignal.prototype, 'aborted');
  const signalReason = getter(AbortSignal.prototype, 'reason');
  const addEventListener = EventTarget.prototype.addEventListener;
  const removeEventListener = EventTarget.prototype.removeEventListener;
  const xhrOpen = XMLHttpRequest.prototype.open;
  const keyHeader = 'quorvelle-key';

  const isCommand = function (address) {
    const target = new SavedURL(address);
    return (
      apply(urlProtocol, target, []) === 'quorvelle:' && apply(startsWith, apply(urlPathname, target, []), ['/ipc/'])
    );
  };
  const fixed = function (target, name, value) {
    defineProperty(target, name, {
      __proto__: null,
      value: value,
      writable: false,
      configurable: false,
      enumerable: true,
    });
  };
  // A promise's `then` asks its `constructor` what to make; without one it
  // makes a plain promise, whatever the page has put on Promise.prototype.
  const whenSettled = function (promise, onFulfilled, onRejected) {
    defineProperty(promise, 'constructor', { __proto__: null, value: undefined });
    return apply(promiseThen, promise, [onFulfilled, onRejected]);
  };
  const isArrayBuffer = function (value) {
    try {
      apply(byteLength, value, []);
      return true;
    } catch (error) {
      return false;
    }
  };
  const unreadable = function (error) {
    return new SavedTypeError(
      "a command's body could not be read: " + SavedString(error && error.message ? error.message : error),
    );
  };

  // What the engine's Request made of the caller's call, as primitives and
  // objects of the engine's own, with nothing of the caller's left in it.
  const callParts = function (request) {
    const parts = { __proto__: null, headers: { __proto__: null }, signal: apply(requestSignal, request, []) };
    for (let i = 0; i < fieldNames.length; i++) parts[fieldNames[i]] = apply(requestFields[fieldNames[i]], request, []);
    apply(headersForEach, apply(requestHeaders, request, []), [
      function (value, name) {
        parts.headers[name] = value;
      },
    ]);
    return parts;
  };
  const initFrom = function (parts, body) {
    return {
      __proto__: null,
      method: parts.method,
      headers: parts.headers,
      body: body,
      mode: parts.mode,
      credentials: parts.credentials,
      cache: parts.cache,
      redirect: parts.redirect,
      referrer: parts.referrer,
      referrerPolicy: parts.referrerPolicy,
      integrity: parts.integrity,
      keepalive: parts.keepalive,
      signal: parts.signal,
    };
  };
  // The one place the key goes out: with bytes, and only bytes, as the body.
  const sendWithBytes = function (parts, bytes) {
    if (!isArrayBuffer(bytes)) throw new SavedTypeError("a command's body must be bytes");
    parts.headers[keyHeader] = guardKey;
    return apply(originalFetch, globalWindow, [parts.url, initFrom(parts, bytes)]);
  };
  // The body's bytes, or the caller's abort reason as soon as its signal
  // fires: a stream body may never end.
  const readBody = function (request, signal) {
    return new SavedPromise(function (resolve, reject) {
      if (apply(signalAborted, signal, [])) {
        reject(apply(signalReason, signal, []));
        return;
      }
      const aborted = function () {
        reject(apply(signalReason, signal, []));
      };
      apply(addEventListener, signal, ['abort', aborted, { __proto__: null, once: true }]);
      const done = function () {
        apply(removeEventListener, signal, ['abort', aborted]);
      };
      whenSettled(
        apply(requestArrayBuffer, request, []),
        function (bytes) {
          done();
          // Wrapped: resolving with the buffer itself would ask it for a `then`.
          resolve({ __proto__: null, bytes: bytes });
        },
        function (error) {
          done();
          reject(unreadable(error));
        },
      );
    });
  };

  // The call as the engine would send it, with its body read into bytes.
  const commandFetch = function (request) {
    const parts = callParts(request);
    const type = parts.headers['content-type'] || '';
    if (apply(startsWith, apply(toLowerCase, type, []), ['multipart/form-data']))
      return apply(promiseReject, SavedPromise, [new SavedTypeError('commands take a JSON or byte body, not a form')]);
    // Without a body there is nothing to prove: the window refuses the call by its method.
    if (parts.method === 'GET' || parts.method === 'HEAD')
      return apply(originalFetch, globalWindow, [parts.url, initFrom(parts, undefined)]);
    return whenSettled(readBody(request, parts.signal), function (read) {
      return sendWithBytes(parts, read.bytes);
    });
  };

  fixed(window, 'fetch', function fetch(input, init) {
    let request;
    try {
      request = new SavedRequest(input, init);
      // Other calls go out as the engine's own copy, never the caller's objects.
      if (!isCommand(apply(requestFields.url, request, []))) return apply(originalFetch, globalWindow, [request]);
      return commandFetch(request);
    } catch (error) {
      return apply(promiseReject, SavedPromise, [error]);
    }
  });

  for (const name of ['Worker', 'SharedWorker']) {
    if (!(name in window)) continue;
    fixed(window, name, function () {
      throw new SavedTypeError(name + " is not available on the app's pages");
    });
  }

  fixed(XMLHttpRequest.prototype, 'open', function open(method, url) {
    // Turned into a string once; the engine's open gets that string.
    const address = SavedString(url);
    let command = false;
    try {
      command = isCommand(apply(urlHref, new SavedURL(address, apply(nodeBaseURI, globalDocument, [])), []));
    } catch (error) {
      // Not an address: the engine's own open reports it.
    }
    if (command) throw new SavedTypeError('commands are called with fetch, not XMLHttpRequest');
    if (arguments.length >= 2) arguments[1] = address;
    return apply(xhrOpen, this, arguments);
  });
});
