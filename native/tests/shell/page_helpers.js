// Helpers for the scripts the window tests and benches run in the page.
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const until = async (test, ms) => {
  const end = Date.now() + ms;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) return null;
    await pause(50);
  }
};
const button = (text, root = document) =>
  [...root.querySelectorAll('button')].find((b) => !b.disabled && b.textContent.trim().startsWith(text)) ?? null;
