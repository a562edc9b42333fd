// The chat's avatar: the session's agent from "agent.identity.get", then the
// gateway's avatar metadata for that agent over HTTP.

/** "{base path}/avatar/{id}?meta=1"; relative without a base path. */
export function avatarMetaPath(basePath: string, agentId: string): string {
  const path = `avatar/${encodeURIComponent(agentId)}?meta=1`;
  return basePath ? `${basePath}/${path}` : path;
}

// Only addresses an <img> may load without running anything: http(s),
// same-origin paths and inline images.
function safeImageUrl(value: unknown): string | null {
  if (typeof value !== 'string' || value.trim() === '') return null;
  const url = value.trim();
  if (/^data:image\//i.test(url) || /^https?:\/\//i.test(url) || /^\/(?!\/)/.test(url)) return url;
  return null;
}

export async function fetchAvatarUrl(basePath: string, agentId: string, fetchImpl: typeof fetch = fetch): Promise<string | null> {
  try {
    const response = await fetchImpl(avatarMetaPath(basePath, agentId), { headers: { Accept: 'application/json' }, credentials: 'same-origin' });
    if (!response.ok) return null;
    const meta = (await response.json()) as { avatarUrl?: unknown } | null;
    return safeImageUrl(meta?.avatarUrl);
  } catch {
    return null;
  }
}
