// Opens links to other sites in the desktop's default browser: a main-button
// click on a link with target "_blank" (or made with Ctrl or Shift), without
// Meta or Alt, that the page has not handled itself, to another origin with an
// http:, https:, mailto: or tel: address. Every other click goes on as usual.
(function () {
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    let element = event.target instanceof Element ? event.target : null;
    while (element && element.tagName !== 'A') element = element.parentElement;
    if (!element || !element.href) return;
    if (element.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(element.href, window.location.href);
    } catch (error) {
      return;
    }
    // Compared by scheme and host: the origin of a page on a custom scheme reads "null".
    const sameOrigin = url.protocol === window.location.protocol && url.host === window.location.host;
    if (sameOrigin || !schemes.includes(url.protocol)) return;
    event.preventDefault();
    fetch('/ipc/' + encodeURIComponent('plugin:opener|open_url'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'Quorvelle-Bridge': '1' },
      body: JSON.stringify({ url: url.href }),
    }).catch(function () {});
  });
})();
