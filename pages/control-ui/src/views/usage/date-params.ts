// Gateways that refused the usage view's time-zone members, remembered in
// local storage so the view asks them without those members from the start.
import { GatewayRequestError } from '../../gateway/errors';
import { readJsonObject, usableStorage, writeItem } from '../../settings/browser-storage';
import { normalisedGatewayKey } from '../../settings/gateway-url';
import { USAGE_DATE_PARAMS_KEY } from '../../settings/storage-keys';

const DEFAULT_GATEWAY_KEY = '__default__';

/** The gateway's key in the list: its normalised URL in lower case; "__default__" for an empty URL. */
export function usageGatewayKey(gatewayUrl: string, pageHref: string): string {
  if (gatewayUrl.trim() === '') return DEFAULT_GATEWAY_KEY;
  return normalisedGatewayKey(gatewayUrl, pageHref).toLowerCase();
}

export function unsupportedGatewayKeys(storage: Storage | null = usableStorage('localStorage')): string[] {
  const stored = readJsonObject(storage, USAGE_DATE_PARAMS_KEY)?.unsupportedGatewayKeys;
  return Array.isArray(stored) ? stored.filter((key): key is string => typeof key === 'string') : [];
}

export function rememberUnsupportedGateway(key: string, storage: Storage | null = usableStorage('localStorage')): void {
  const keys = unsupportedGatewayKeys(storage);
  if (keys.includes(key)) return;
  const stored = readJsonObject(storage, USAGE_DATE_PARAMS_KEY) ?? {};
  writeItem(storage, USAGE_DATE_PARAMS_KEY, JSON.stringify({ ...stored, unsupportedGatewayKeys: [...keys, key] }));
}

const REFUSED_MEMBER = /unexpected propert(?:y|ies)\b[^]*?\b(?:mode|utcOffset)\b/i;
const REFUSING_METHODS = ['invalid sessions.usage params', 'invalid usage.cost params'];

/**
 * A gateway of a version without the time-zone members refuses them as
 * unknown: "invalid sessions.usage params: at root: unexpected property
 * 'mode'", or the same of "usage.cost", whichever answers first. Only that
 * refusal counts; other failures stay errors.
 */
export function isTimeZoneParamsRefusal(error: unknown): boolean {
  if (!(error instanceof GatewayRequestError)) return false;
  const text = `${error.message} ${error.details === undefined ? '' : JSON.stringify(error.details)}`;
  const lower = text.toLowerCase();
  return REFUSING_METHODS.some((prefix) => lower.includes(prefix)) && REFUSED_MEMBER.test(text);
}
