// The configuration schema and UI hints the stand-in's config.schema
// answers: every section the control UI's tabs group, with the field shapes
// its form maps (objects, maps, lists, enums, bounded numbers, booleans,
// texts) and a few it edits as JSON.

const text = (description) => ({ type: 'string', ...(description ? { description } : {}) });
const bool = (description) => ({ type: 'boolean', ...(description ? { description } : {}) });
const int = (minimum, maximum, description) => ({ type: 'integer', minimum, maximum, ...(description ? { description } : {}) });
const oneOf = (...values) => ({ type: 'string', enum: values });
const list = (items) => ({ type: 'array', items });
const object = (properties, extra = {}) => ({ type: 'object', properties, ...extra });
const map = (values) => ({ type: 'object', additionalProperties: values });

const channelBase = { enabled: bool('Receive and send messages on this channel'), dmPolicy: oneOf('pairing', 'allowlist', 'open', 'disabled'), allowFrom: list(text()) };

const CHANNELS = object({
  whatsapp: object({ ...channelBase, sendReadReceipts: bool(), mediaMaxMb: int(1, 100) }),
  telegram: object({ ...channelBase, botToken: text('From @BotFather'), webhookUrl: text(), streamMode: oneOf('off', 'partial', 'block') }),
  slack: object({ ...channelBase, botToken: text(), appToken: text(), signingSecret: text() }),
  discord: object({ ...channelBase, token: text(), guilds: map(object({ requireMention: bool(), channels: list(text()) })) }),
  feishu: object({ ...channelBase, appId: text(), appSecret: text(), domain: oneOf('feishu', 'lark') }),
  wecom: object({ ...channelBase, corpId: text(), agentId: text(), secret: text(), token: text(), encodingAesKey: text('43 characters') }),
  qqbot: object({ ...channelBase, appId: text(), clientSecret: text() }),
  nostr: object({ ...channelBase, privateKey: text('nsec or hex'), relays: list(text()) }),
});

const PROVIDER = object({
  baseUrl: text(), apiKey: text(), api: oneOf('openai-completions', 'openai-responses', 'anthropic-messages'),
  models: list(object({ id: text(), name: text(), contextWindow: int(1, 10000000), maxTokens: int(1, 1000000), reasoning: bool() })),
});

export const CONFIG_SCHEMA = object({
  env: object({ vars: map(text()), shellEnv: object({ enabled: bool(), timeoutMs: int(0, 60000) }) }),
  logging: object({ level: oneOf('trace', 'debug', 'info', 'warn', 'error', 'fatal'), file: text(), redactSensitive: oneOf('off', 'tools') }),
  update: object({ channel: oneOf('stable', 'beta', 'dev'), checkOnStart: bool() }),
  proxy: object({ enabled: bool(), url: text(), noProxy: list(text()) }),
  diagnostics: { description: 'Free-form diagnostics switches' },
  ui: object({ seamColor: text('Accent colour, #rrggbb'), assistant: object({ name: text(), avatar: text() }) }),
  wizard: object({ lastRunAt: text(), lastRunVersion: text(), lastRunCommand: text(), lastRunMode: oneOf('local', 'remote') }),
  gateway: object({
    port: int(1, 65535, 'WebSocket and HTTP port'), mode: oneOf('local', 'remote'), bind: oneOf('loopback', 'lan', 'tailnet', 'auto'),
    auth: object({ mode: oneOf('token', 'password'), token: text(), password: text(), allowTailscale: bool() }),
    controlUi: object({ enabled: bool(), basePath: text(), allowedOrigins: list(text()) }),
    trustedProxies: list(text()), reload: object({ mode: oneOf('off', 'restart', 'hot', 'hybrid'), debounceMs: int(0, 60000) }),
  }),
  web: object({ enabled: bool(), heartbeatSeconds: int(1, 3600), reconnect: object({ initialMs: int(100, 60000), maxMs: int(1000, 600000), factor: { type: 'number', minimum: 1, maximum: 10 } }) }),
  browser: object({ enabled: bool(), headless: bool(), executablePath: text(), profiles: map(object({ cdpPort: int(1, 65535), color: text() })) }),
  nodeHost: object({ browserProxy: object({ enabled: bool(), allowProfiles: list(text()) }) }),
  canvasHost: object({ enabled: bool(), root: text(), port: int(1, 65535), liveReload: bool() }),
  discovery: object({ mdns: object({ mode: oneOf('off', 'minimal', 'full') }), wideArea: object({ enabled: bool() }) }),
  media: object({ preserveFilenames: bool(), maxBytes: int(1024, 1073741824) }),
  acp: object({ enabled: bool(), defaultAgent: text(), allowedAgents: list(text()) }),
  mcp: object({ servers: map(object({ command: text(), args: list(text()), env: map(text()), url: text() })) }),
  agents: object({
    defaults: object({
      model: object({ primary: text(), fallbacks: list(text()) }), workspace: text(), thinkingDefault: oneOf('off', 'minimal', 'low', 'medium', 'high'),
      timeoutSeconds: int(1, 86400), maxConcurrent: int(1, 64), heartbeat: object({ every: text(), target: text() }),
    }),
    list: list(object({
      id: text(), name: text(), workspace: text(), default: bool(), model: text(),
      tools: object({ allow: list(text()), deny: list(text()) }), skills: list(text()),
    })),
  }),
  models: object({ mode: oneOf('merge', 'replace'), providers: map(PROVIDER) }),
  skills: object({ allowBundled: list(text()), load: object({ extraDirs: list(text()), watch: bool() }), entries: map(object({ enabled: bool(), apiKey: text(), env: map(text()) })) }),
  tools: object({ profile: oneOf('minimal', 'coding', 'messaging', 'full'), allow: list(text()), deny: list(text()), exec: object({ host: oneOf('sandbox', 'gateway', 'node'), security: oneOf('deny', 'allowlist', 'full'), timeoutSec: int(1, 86400) }), web: object({ search: object({ enabled: bool(), apiKey: text() }) }) }),
  memory: object({ backend: oneOf('builtin', 'qmd'), citations: oneOf('auto', 'on', 'off') }),
  session: object({ scope: oneOf('per-sender', 'global'), dmScope: oneOf('main', 'per-peer', 'per-channel-peer'), idleMinutes: int(0, 100000), reset: object({ mode: oneOf('daily', 'idle'), atHour: int(0, 23) }) }),
  channels: CHANNELS,
  messages: object({ responsePrefix: text(), ackReaction: text(), queue: object({ mode: oneOf('steer', 'followup', 'collect', 'queue', 'interrupt'), debounceMs: int(0, 60000), cap: int(1, 1000) }), inbound: object({ debounceMs: int(0, 60000) }) }),
  broadcast: { description: 'Peer to agent list fan-out', type: 'object' },
  talk: object({ voiceId: text(), modelId: text(), apiKey: text(), interruptOnSpeech: bool() }),
  audio: object({ transcription: object({ command: list(text()), timeoutSeconds: int(1, 600) }) }),
  commands: object({ native: oneOf('auto', 'on', 'off'), text: bool(), bash: bool(), config: bool(), restart: bool() }),
  hooks: object({ enabled: bool(), path: text(), token: text(), mappings: list(object({ match: object({ path: text() }), action: oneOf('wake', 'agent'), name: text() })) }),
  bindings: list(object({ agentId: text(), match: object({ channel: text(), accountId: text(), peer: object({ kind: oneOf('direct', 'group', 'channel'), id: text() }) }) })),
  cron: object({ enabled: bool(), store: text(), maxConcurrentRuns: int(1, 32) }),
  approvals: object({ exec: object({ enabled: bool(), mode: oneOf('session', 'targets', 'both'), targets: list(object({ channel: text(), to: text() })) }) }),
  plugins: object({ enabled: bool(), allow: list(text()), deny: list(text()), entries: map(object({ enabled: bool(), config: { type: 'object', description: 'The plugin\'s own settings' } })) }),
});

// Labels, help and secrets the schema alone does not tell. The encoding key
// names no secret word, so only its hint masks it.
export const CONFIG_UI_HINTS = {
  'gateway.port': { label: 'Port', order: 1 },
  'gateway.mode': { label: 'Mode', order: 2 },
  'gateway.auth.token': { label: 'Gateway token', sensitive: true },
  'channels.wecom.encodingAesKey': { label: 'Encoding AES key', sensitive: true },
  'channels.telegram.botToken': { label: 'Bot token', placeholder: '123456:ABC-DEF' },
  'agents.defaults.model.primary': { label: 'Primary model', placeholder: 'provider/model' },
  'models.providers.*.apiKey': { label: 'API key', sensitive: true },
  'ui.seamColor': { label: 'Accent colour', placeholder: '#ff5a36' },
  'talk.apiKey': { sensitive: true },
};

export const CONFIG_SCHEMA_VERSION = '2026.12.1';
