// What the panel takes from the documents it loads. A value of another type,
// or a text outside the listed choices, is skipped: the field keeps what it
// had.
import { isJsonObject, memberAt, objectOr } from './json-members';
import { DEFAULT_IDENTITY, type AllowlistEntry, type SystemSettingsState } from './panel-state';
import { EXEC_ASK_VALUES, EXEC_SECURITY_VALUES, TOOL_PROFILE_VALUES, oneOf } from './settings-choices';

type Loaded = Partial<SystemSettingsState>;

const text = (value: unknown) => (typeof value === 'string' ? value : undefined);
const bool = (value: unknown) => (typeof value === 'boolean' ? value : undefined);

// Only the members that were read, so a patch never resets a field.
function defined(values: Loaded): Loaded {
  return Object.fromEntries(Object.entries(values).filter(([, value]) => value !== undefined)) as Loaded;
}

/** The tool settings of brimvale.json. */
export function readToolSettings(config: unknown): Loaded {
  const dirs = memberAt(config, ['tools', 'fs', 'allowedDirs']);
  return defined({
    execSecurity: oneOf(EXEC_SECURITY_VALUES, memberAt(config, ['tools', 'exec', 'security'])),
    execAsk: oneOf(EXEC_ASK_VALUES, memberAt(config, ['tools', 'exec', 'ask'])),
    toolProfile: oneOf(TOOL_PROFILE_VALUES, memberAt(config, ['tools', 'profile'])),
    fsWorkspaceOnly: bool(memberAt(config, ['tools', 'fs', 'workspaceOnly'])),
    fsAllowedDirs: Array.isArray(dirs) ? dirs.filter((dir): dir is string => typeof dir === 'string') : undefined,
  });
}

/** The gateway token and the proxy of brimvale.json. */
export function readGatewaySettings(config: unknown): Loaded {
  return defined({
    gatewayToken: text(memberAt(config, ['gateway', 'auth', 'token'])),
    proxyEnabled: bool(memberAt(config, ['proxy', 'enabled'])),
    proxyHttp: text(memberAt(config, ['proxy', 'http'])),
    proxyHttps: text(memberAt(config, ['proxy', 'https'])),
    proxyNoProxy: text(memberAt(config, ['proxy', 'noProxy'])),
  });
}

/** Identity and LAN access of desktop.json; an empty or missing name reads as its default. */
export function readDesktopSettings(desktop: unknown): Loaded {
  const settings = objectOr(desktop);
  const identity = settings.identity;
  const named = (key: keyof typeof DEFAULT_IDENTITY) => {
    const value = objectOr(identity)[key];
    return typeof value === 'string' && value !== '' ? value : DEFAULT_IDENTITY[key];
  };
  return defined({
    ...(identity !== undefined && identity !== null
      ? { botName: named('botName'), userName: named('userName'), timezone: named('timezone') }
      : {}),
    lanAccess: bool(settings.lanAccess),
  });
}

/** The approved executables of exec-approvals.json: entries with a text pattern. */
export function readAllowlist(approvals: unknown): AllowlistEntry[] {
  const allowlist = memberAt(approvals, ['agents', 'main', 'allowlist']);
  if (!Array.isArray(allowlist)) return [];
  return allowlist
    .filter((entry): entry is Record<string, unknown> => isJsonObject(entry) && typeof entry.pattern === 'string')
    .map((entry) => ({ id: typeof entry.id === 'string' ? entry.id : '', pattern: entry.pattern as string }));
}
