// The connect request of one attempt: the device identity (when the page has
// Web Crypto), the credentials chosen for it, and the device's signature over
// the connection's parameters and the challenge nonce.
import { CONNECT_ROLE, CONNECT_SCOPES, buildConnectParams, deviceSigningText } from './messages';
import type { ConnectClientInfo, ConnectParams } from './messages';
import { chooseCredentials, isTrustedGatewayUrl, usableStoredToken } from './credentials';
import { hasWebCryptoSubtle, loadOrCreateDeviceIdentity, signWithDevice } from './device-identity';
import type { DeviceIdentity } from './device-identity';
import { loadDeviceAuthToken } from './device-auth-store';

export interface ConnectPlanInput {
  url: string;
  pageHref: string;
  client: ConnectClientInfo;
  explicitToken: string | null;
  password: string | null;
  nonce: string;
  retryPending: boolean;
  storage: Storage | null;
  userAgent: string;
  locale: string;
}

export interface ConnectPlan {
  params: ConnectParams;
  identity: DeviceIdentity | null;
  storedToken: string | null;
  trustedUrl: boolean;
  sentDeviceToken: boolean;
  canFallBackToSharedToken: boolean;
  // The pending device-token retry is spent on this attempt.
  consumedRetry: boolean;
}

export async function buildConnectPlan(input: ConnectPlanInput): Promise<ConnectPlan> {
  const { explicitToken, password } = input;
  const trustedUrl = isTrustedGatewayUrl(input.url, input.pageHref);
  const base = { client: input.client, userAgent: input.userAgent, locale: input.locale };
  if (!hasWebCryptoSubtle()) {
    const chosen = chooseCredentials({ explicitToken, password, storedToken: null, retryPending: false, trustedUrl });
    return {
      params: buildConnectParams({ ...base, auth: chosen.auth ?? undefined }),
      identity: null,
      storedToken: null,
      trustedUrl,
      sentDeviceToken: false,
      canFallBackToSharedToken: false,
      consumedRetry: false,
    };
  }
  const identity = await loadOrCreateDeviceIdentity(input.storage);
  const storedToken = usableStoredToken(loadDeviceAuthToken(input.storage, identity.deviceId, CONNECT_ROLE), CONNECT_ROLE);
  const chosen = chooseCredentials({ explicitToken, password, storedToken, retryPending: input.retryPending, trustedUrl });
  const signedAt = Date.now();
  const signature = await signWithDevice(identity, deviceSigningText({
    deviceId: identity.deviceId,
    clientId: input.client.id,
    clientMode: input.client.mode,
    role: CONNECT_ROLE,
    scopes: CONNECT_SCOPES,
    signedAtMs: signedAt,
    token: chosen.signingToken,
    nonce: input.nonce,
  }));
  return {
    params: buildConnectParams({
      ...base,
      auth: chosen.auth ?? undefined,
      device: { id: identity.deviceId, publicKey: identity.publicKey, signature, signedAt, nonce: input.nonce },
    }),
    identity,
    storedToken,
    trustedUrl,
    sentDeviceToken: chosen.sentDeviceToken,
    canFallBackToSharedToken: chosen.canFallBackToSharedToken,
    consumedRetry: input.retryPending && chosen.sentDeviceToken,
  };
}
