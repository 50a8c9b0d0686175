// Checks run inside the page: what a person sees cut off, and how readable
// the stage's badges are.

// Every element whose text runs past its own box, and the page's sideways
// scroll. Boxes that scroll on purpose (overflow auto or scroll) and the
// visually hidden parts of the controls are left out.
export async function overflowing(page) {
  return page.evaluate(() => {
    const found = [];
    const root = document.documentElement;
    if (root.scrollWidth > root.clientWidth)
      found.push(`page scrolls sideways: ${root.scrollWidth} > ${root.clientWidth}`);
    for (const element of document.body.querySelectorAll('*')) {
      if (!(element instanceof HTMLElement) || element.closest('iframe, svg')) continue;
      if (element.offsetParent === null && getComputedStyle(element).position !== 'fixed') continue;
      const style = getComputedStyle(element);
      if (style.display === 'inline' || style.clip === 'rect(0px, 0px, 0px, 0px)' || element.clientWidth <= 1) continue;
      const scrolls = (value) => value === 'auto' || value === 'scroll';
      if (scrolls(style.overflowX) || scrolls(style.overflowY)) continue;
      const wide = element.scrollWidth > element.clientWidth + 1;
      // A clamped or clipped text is cut below as well as at the side.
      const tall =
        style.overflowY !== 'visible' &&
        element.scrollHeight > element.clientHeight + 1 &&
        element.textContent.trim() !== '';
      if (wide || tall) {
        const name = `${element.tagName.toLowerCase()}${element.id ? `#${element.id}` : ''}.${[...element.classList].slice(0, 4).join('.')}`;
        found.push(
          `${name} "${element.textContent.trim().slice(0, 40)}" ${element.scrollWidth}x${element.scrollHeight} in ${element.clientWidth}x${element.clientHeight}`,
        );
      }
    }
    return found;
  });
}

// The contrast ratio of each stage badge's text against its fill laid over a
// white frame and over a black one; the lower of the two.
export async function badgeContrasts(page) {
  return page.evaluate(() => {
    const rgba = (text) => {
      const [r, g, b, a = 1] = text.match(/[\d.]+/g).map(Number);
      return { r, g, b, a };
    };
    const over = (top, bottom) => ({
      r: top.r * top.a + bottom.r * (1 - top.a),
      g: top.g * top.a + bottom.g * (1 - top.a),
      b: top.b * top.a + bottom.b * (1 - top.a),
      a: 1,
    });
    const luminance = ({ r, g, b }) => {
      const channel = (value) => {
        const c = value / 255;
        return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      };
      return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
    };
    const ratio = (one, two) => {
      const [light, dark] = [luminance(one), luminance(two)].sort((x, y) => y - x);
      return (light + 0.05) / (dark + 0.05);
    };
    const stage = document.querySelector('[data-testid="stage"]');
    const badges = [...stage.querySelectorAll('div.rounded-full')].filter((badge) => badge.textContent.trim() !== '');
    return badges.map((badge) => {
      const style = getComputedStyle(badge);
      const fill = rgba(style.backgroundColor);
      const text = rgba(style.color);
      const lowest = Math.min(
        ...[
          { r: 255, g: 255, b: 255, a: 1 },
          { r: 0, g: 0, b: 0, a: 1 },
        ].map((frame) => {
          const behind = over(fill, frame);
          return ratio(over(text, behind), behind);
        }),
      );
      return { text: badge.textContent.trim(), ratio: Math.round(lowest * 100) / 100 };
    });
  });
}

// Whether the text of the element (a device entry, a path) is laid out left
// to right: its first character stands left of its second, as in "/dev/…",
// where a right-to-left page would move the leading "/" to the far end.
export async function readsLeftToRight(locator) {
  return locator.evaluate((element) => {
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    let node = walker.nextNode();
    while (node && node.textContent.trim().length < 2) node = walker.nextNode();
    if (!node) return `no text in ${element.outerHTML.slice(0, 80)}`;
    const start = node.textContent.search(/\S/);
    const box = (index) => {
      const range = document.createRange();
      range.setStart(node, index);
      range.setEnd(node, index + 1);
      return range.getBoundingClientRect();
    };
    const [first, second] = [box(start), box(start + 1)];
    return first.left < second.left || `"${node.textContent}" reads right to left`;
  });
}
