// The default gateway URL and the normalised form of a gateway URL that
// suffixes its storage keys.

/** "ws(s)://" + the page's host and port + the base path: the gateway that served the page. */
export function defaultGatewayUrl(pageHref: string, basePath: string): string {
  const page = new URL(pageHref);
  return `${page.protocol === 'https:' ? 'wss' : 'ws'}://${page.host}${basePath}`;
}

/**
 * The storage suffix of a gateway URL: resolved against the page's own
 * protocol, host and path, then protocol, host and path without trailing
 * slashes, so "ws://h:1" and "ws://h:1/" share one key. Empty text gives
 * "default"; text that is no URL is used as trimmed.
 */
export function normalisedGatewayKey(gatewayUrl: string, pageHref: string): string {
  const trimmed = gatewayUrl.trim();
  if (trimmed === '') return 'default';
  try {
    const page = new URL(pageHref);
    const url = new URL(trimmed, `${page.protocol}//${page.host}${page.pathname}`);
    return `${url.protocol}//${url.host}${url.pathname.replace(/\/+$/, '')}`;
  } catch {
    return trimmed;
  }
}
