// The bridge client: one command by name with one argument object; the
// promise holds the result or rejects with the error text.
export async function invoke(command, args = {}) {
  const response = await fetch(`/ipc/${encodeURIComponent(command)}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'Quorvelle-Bridge': '1' },
    body: JSON.stringify(args),
  });
  const body = await response.json();
  if (response.status !== 200) throw body;
  return body;
}
