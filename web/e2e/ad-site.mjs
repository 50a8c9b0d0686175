// A stand-in for the advertising site on 127.0.0.1: its banner and popup pages
// show the language they were asked for, and every request is recorded.
import http from 'node:http';

export async function startAdSite() {
  const requests = [];
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://stub');
    requests.push(url.pathname + url.search);
    if (url.pathname !== '/ads/banner' && url.pathname !== '/ads/popup') {
      response.writeHead(404).end();
      return;
    }
    const lng = url.searchParams.get('lng') ?? '';
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(
      `<!doctype html><html><body style="margin:0"><p id="ad" data-lng="${encodeURIComponent(lng)}">${url.pathname} lng=${encodeURIComponent(lng)}</p></body></html>`,
    );
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}`;
  return {
    url,
    requests,
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Sends the page's requests for `site` (the address built into the page) to
// the stub instead.
export async function routeAdSite(context, site, stub) {
  await context.route(`${site}/**`, async (route) => {
    const asked = new URL(route.request().url());
    const response = await route.fetch({ url: `${stub.url}${asked.pathname}${asked.search}` });
    await route.fulfill({ response });
  });
}
