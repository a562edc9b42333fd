// Which maker a hosted model id belongs to: the name shown, the key that
// picks the logo and the colour. The first matching prefix wins.

export interface ModelClass {
  /** The provider name shown. */
  provider: string;
  providerKey: string;
}

interface MakerRow {
  prefixes: readonly string[];
  provider: string;
  key: string;
  glyph: string;
  colour: string;
}

const MAKERS: readonly MakerRow[] = [
  { prefixes: ['deepseek'], provider: 'DeepSeek', key: 'deepseek', glyph: 'D', colour: '#4d6bfe' },
  { prefixes: ['doubao', 'seed'], provider: '豆包', key: 'doubao', glyph: '豆', colour: '#ff6154' },
  { prefixes: ['glm'], provider: '智谱 GLM', key: 'glm', glyph: '智', colour: '#3366ff' },
  { prefixes: ['hunyuan', 'tencent'], provider: '腾讯混元', key: 'hunyuan', glyph: '混', colour: '#06b4fd' },
  { prefixes: ['kimi'], provider: 'Kimi', key: 'kimi', glyph: 'K', colour: '#0066ff' },
  { prefixes: ['longcat'], provider: 'Longcat', key: 'longcat', glyph: 'L', colour: '#8b5cf6' },
  { prefixes: ['mimo'], provider: 'Mimo', key: 'mimo', glyph: 'M', colour: '#e74c3c' },
  { prefixes: ['minimax'], provider: 'MiniMax', key: 'minimax', glyph: 'MM', colour: '#ff9500' },
  { prefixes: ['qwen'], provider: '通义千问', key: 'qwen', glyph: '千', colour: '#ff6a00' },
  { prefixes: ['gpt', 'o1', 'o3', 'o4'], provider: 'OpenAI', key: 'openai', glyph: 'G', colour: '#10a37f' },
  { prefixes: ['claude'], provider: 'Anthropic', key: 'anthropic', glyph: 'C', colour: '#d4a27f' },
  { prefixes: ['gemini'], provider: 'Google', key: 'google', glyph: 'G', colour: '#4285f4' },
];

const OTHER = { key: 'other', glyph: '?', colour: '#666' };
const UNKNOWN_KEY_COLOUR = '#888';

export function classifyModel(id: string): ModelClass {
  const lower = id.toLowerCase();
  const maker = MAKERS.find((row) => row.prefixes.some((prefix) => lower.startsWith(prefix)));
  if (maker) return { provider: maker.provider, providerKey: maker.key };
  const dash = id.indexOf('-');
  const head = dash === -1 ? id : id.slice(0, dash);
  return { provider: head || '其他', providerKey: OTHER.key };
}

/** The logo's glyph and fill, and the colour the provider name is drawn in. */
export function makerStyle(providerKey: string): { glyph: string; colour: string } {
  const row = providerKey === OTHER.key ? OTHER : MAKERS.find((maker) => maker.key === providerKey);
  return row ? { glyph: row.glyph, colour: row.colour } : { glyph: OTHER.glyph, colour: UNKNOWN_KEY_COLOUR };
}
