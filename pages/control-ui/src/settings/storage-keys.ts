// Every browser-storage key of the control UI in one place. Storage is per
// page origin, so each gateway port keeps its own values. These names are
// read by earlier installs and by the pre-paint script in index.html: never
// rename them.

/** Local: {gatewayUrl} of the gateway last used; with ":" + normalised URL, that gateway's settings. */
export const SETTINGS_KEY = 'brimvale.control.settings.v1';
/** Session: with ":" + normalised URL, that gateway's token; bare, a legacy key removed on every token access. */
export const TOKEN_KEY = 'brimvale.control.token.v1';
/** Local: the chosen locale id. */
export const LOCALE_KEY = 'brimvale.i18n.locale';
/** Local: the browser's device identity for the gateway. */
export const DEVICE_IDENTITY_KEY = 'brimvale-device-identity-v1';
/** Local: device tokens the gateway handed out. */
export const DEVICE_AUTH_KEY = 'brimvale.device.auth.v1';
/** Local: gateways that refused the usage view's time-zone parameters. */
export const USAGE_DATE_PARAMS_KEY = 'brimvale.control.usage.date-params.v1';
/** Local prefixes, one key per chat session. */
export const CHAT_DELETED_PREFIX = 'brimvale:deleted:';
export const CHAT_PINNED_PREFIX = 'brimvale:pinned:';
/**
 * Local prefix, one key per chat session: what the page's own copies that
 * carry a pin or hidden mark showed, so that a later load finds the
 * gateway's copy the mark belongs to even when it does not repeat the page's keys.
 */
export const CHAT_MARKED_COPIES_PREFIX = 'brimvale:markedCopies:';
/** Local: "1" once the user chose not to confirm chat deletions. */
export const CHAT_SKIP_DELETE_CONFIRM_KEY = 'brimvale:skipDeleteConfirm';
/** Session: the chat's sends the gateway never took, with their error notes, so that a reload keeps them. */
export const CHAT_UNSENT_KEY = 'brimvale:unsent';
/** Session: the chat composer's draft and queued messages, per chat session, so that a reload keeps them. */
export const CHAT_COMPOSER_KEY = 'brimvale:composer';
/** Session: the chat's runs the gateway may still be running, per chat session, so that a reload waits for them. */
export const CHAT_RUNS_KEY = 'brimvale:runs';
/** Session: the terminal view's native session id. */
export const TERMINAL_SESSION_KEY = 'brimvale-terminal-session-id';

export const settingsKeyFor = (normalisedGatewayUrl: string) => `${SETTINGS_KEY}:${normalisedGatewayUrl}`;
export const tokenKeyFor = (normalisedGatewayUrl: string) => `${TOKEN_KEY}:${normalisedGatewayUrl}`;
