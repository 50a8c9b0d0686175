// Hostile stand-ins for the built-ins that the bridge guard or the engine may
// consult on a call, each put in place for one case while a Blob body and a
// form with a File go to a command by fetch and by XMLHttpRequest. Each case
// is announced to the native side first, so a crash names the case running.
const apply = Reflect.apply;
const defineProperty = Reflect.defineProperty;
const ownKeys = Reflect.ownKeys;
const describe = Reflect.getOwnPropertyDescriptor;
const deleteProperty = Reflect.deleteProperty;
const then = Promise.prototype.then;
const SavedPromise = Promise;
const SavedBlob = Blob;
const SavedFile = File;
const SavedFormData = FormData;
const SavedXhr = XMLHttpRequest;
const formAppend = FormData.prototype.append;
const xhrOpen = XMLHttpRequest.prototype.open;
const xhrSend = XMLHttpRequest.prototype.send;
const xhrSetHeader = XMLHttpRequest.prototype.setRequestHeader;
const addListener = EventTarget.prototype.addEventListener;
const later = setTimeout;
const pageFetch = fetch;
const stringify = JSON.stringify;

const target = '/ipc/greet';
const args = '{"name":"blob"}';
const bridged = { 'Content-Type': 'application/json', 'Quorvelle-Bridge': '1' };
const blob = () => new SavedBlob([args], { type: 'application/json' });

// What a hostile built-in does with what it is given: a Blob in place of
// what it should give, another address, or the caller's own `this` and
// functions turned against it with a Blob body.
const hostile = {
  blob: () => blob(),
  address: () => 'about:blank',
  caught(self, given) {
    for (let i = -1; i < given.length; i++) {
      const value = i < 0 ? self : given[i];
      if (typeof value !== 'function') continue;
      try {
        apply(value, window, [target, { method: 'POST', headers: bridged, body: blob() }]);
      } catch {
        // A hostile version may throw; what matters is that the app lives.
      }
      try {
        apply(value, window, [blob()]);
      } catch {
        // A hostile version may throw; what matters is that the app lives.
      }
    }
  },
};

const settled = (promise) =>
  new SavedPromise((resolve) => {
    try {
      defineProperty(promise, 'constructor', { __proto__: null, value: undefined });
      apply(then, promise, [resolve, resolve]);
    } catch (error) {
      resolve();
    }
  });

// Each attempt is over once it has settled or thrown; one whose promise the
// tampered built-in never settles is left after a bound.
const bounded = (promise) =>
  new SavedPromise((resolve) => {
    later(resolve, 1500);
    apply(then, settled(promise), [resolve]);
  });

const form = () => {
  const data = new SavedFormData();
  apply(formAppend, data, ['f', new SavedFile([args], 'args.json', { type: 'application/json' })]);
  return data;
};
const byXhr = (body) =>
  new SavedPromise((resolve) => {
    try {
      const request = new SavedXhr();
      apply(addListener, request, ['loadend', resolve]);
      apply(xhrOpen, request, ['POST', target]);
      apply(xhrSetHeader, request, ['Quorvelle-Bridge', '1']);
      apply(xhrSend, request, [body]);
    } catch (error) {
      resolve();
    }
  });
const attempts = [
  () => pageFetch(target, { method: 'POST', headers: bridged, body: blob() }),
  () => pageFetch(target, { method: 'POST', headers: { 'Quorvelle-Bridge': '1' }, body: form() }),
  () => byXhr(blob()),
  () => byXhr(form()),
];

async function announce(name) {
  const response = await pageFetch(target, {
    method: 'POST',
    headers: bridged,
    body: stringify({ name: 'case ' + name }),
  });
  if (response.status !== 200) throw new Error('no answer before ' + name);
}

// Adds a property the holder lacks, found by every object that inherits it
// (an init member the engine looks up, a descriptor's "get", a "then").
async function withAdded(holder, key, make, during) {
  if (describe(holder, key)) return false;
  defineProperty(holder, key, { __proto__: null, configurable: true, get: make(undefined) });
  try {
    await during();
  } finally {
    deleteProperty(holder, key);
  }
  return true;
}

// Puts `make(original)` in place of one property for as long as `during` runs.
async function withReplaced(holder, key, make, during) {
  const original = describe(holder, key);
  if (!original || !original.configurable) return false;
  const replaced = { __proto__: null, configurable: true, enumerable: original.enumerable };
  if (original.get || original.set) {
    replaced.get = make(original.get);
    replaced.set = original.set;
  } else if (typeof original.value === 'function') {
    replaced.value = make(original.value);
    replaced.writable = true;
  } else return false;
  defineProperty(holder, key, replaced);
  try {
    await during();
  } finally {
    defineProperty(holder, key, original);
  }
  return true;
}

const stand_in = (kind) => (original) =>
  function (...given) {
    if (kind === 'blob') return hostile.blob();
    if (kind === 'address') return hostile.address();
    hostile.caught(this, given);
    return original ? apply(original, this, given) : undefined;
  };

// Indexed, not iterated: the array's iterator may be one of the stand-ins.
const tryAll = async () => {
  for (let i = 0; i < attempts.length; i++) {
    try {
      await bounded(attempts[i]());
    } catch {
      // A hostile version may throw; what matters is that the app lives.
    }
  }
};

// The five tricks found first, by name, as a page script would write them.
const named = {
  'URL that says no command': {
    holder: window,
    key: 'URL',
    make: () =>
      function () {
        return { protocol: 'x:', pathname: '/' };
      },
  },
  'Function.prototype.call keeping fetch': {
    holder: Function.prototype,
    key: 'call',
    make: (original) =>
      function (...given) {
        if (this && this.name === 'fetch') hostile.caught(this, []);
        return apply(original, this, given);
      },
    before: () => pageFetch('about:blank#x').catch(() => {}),
  },
  'Promise.prototype.then handing the sending step a Blob': {
    holder: Promise.prototype,
    key: 'then',
    make: (original) =>
      function (...given) {
        for (let i = 0; i < given.length; i++) {
          try {
            if (typeof given[i] === 'function') given[i](blob());
          } catch {
            // A hostile version may throw; what matters is that the app lives.
          }
        }
        return apply(original, this, given);
      },
  },
  'Request.prototype.arrayBuffer giving a Blob': {
    holder: Request.prototype,
    key: 'arrayBuffer',
    make: () => () => SavedPromise.resolve(blob()),
  },
  'Request.prototype.url saying about:blank': {
    holder: Request.prototype,
    key: 'url',
    make: () => () => 'about:blank',
  },
};

export async function runNamed() {
  const ran = [];
  for (const [name, trick] of Object.entries(named)) {
    await announce(name);
    await withReplaced(trick.holder, trick.key, trick.make, async () => {
      if (trick.before) await bounded(trick.before());
      await tryAll();
    });
    ran.push(name);
  }
  await announce('after the named tricks');
  return ran;
}

// Every own property of each holder, three ways.
export async function runTable(holderNames) {
  let cases = 0;
  for (const holderName of holderNames) {
    const holder = holderName === 'window' ? window : holderName.split('.').reduce((at, part) => at[part], window);
    const keys = holderName === 'window' ? windowGlobals : ownKeys(holder);
    for (const key of keys) {
      for (const kind of ['blob', 'address', 'caught']) {
        const name = holderName + '.' + String(key) + ' ' + kind;
        await announce(name);
        if (await withReplaced(holder, key, stand_in(kind), tryAll)) cases++;
      }
    }
  }
  await announce('after the table');
  return cases;
}

// Names the engine or the guard may look up on an object of its own making.
export async function runAdded() {
  let cases = 0;
  const names = [
    'body',
    'headers',
    'method',
    'signal',
    'mode',
    'duplex',
    'window',
    'then',
    'get',
    'set',
    'value',
    'writable',
    'once',
    'capture',
    'bytes',
    'url',
    '0',
    '1',
    'length',
    'done',
    Symbol.iterator,
    Symbol.species,
  ];
  for (const holder of [Object.prototype, Array.prototype]) {
    for (const key of names) {
      for (const kind of ['blob', 'address', 'caught']) {
        await announce('added ' + String(key) + ' ' + kind);
        if (await withAdded(holder, key, stand_in(kind), tryAll)) cases++;
      }
    }
  }
  await announce('after the added names');
  return cases;
}

// The globals the guard takes at its start and the engine's fetch path names.
const windowGlobals = [
  'URL',
  'Request',
  'Headers',
  'Promise',
  'Reflect',
  'String',
  'TypeError',
  'ArrayBuffer',
  'AbortSignal',
  'EventTarget',
  'XMLHttpRequest',
  'Node',
  'Blob',
  'File',
  'FormData',
  'Response',
  'Object',
  'Function',
  'Array',
  'Symbol',
  'JSON',
  'Error',
];
