// The fixed choices of the security and identity cards: stored value, label
// and the tone of the selected button.

export type ChoiceTone = 'red' | 'amber' | 'green' | 'blue';

export interface Choice<Value extends string> {
  value: Value;
  label: string;
  tone: ChoiceTone;
}

export const EXEC_SECURITY_VALUES = ['deny', 'allowlist', 'full'] as const;
export type ExecSecurity = (typeof EXEC_SECURITY_VALUES)[number];

export const EXEC_ASK_VALUES = ['off', 'on-miss', 'always'] as const;
export type ExecAsk = (typeof EXEC_ASK_VALUES)[number];

export const TOOL_PROFILE_VALUES = ['minimal', 'coding', 'messaging', 'full'] as const;
export type ToolProfile = (typeof TOOL_PROFILE_VALUES)[number];

export const EXEC_SECURITY_CHOICES: readonly Choice<ExecSecurity>[] = [
  { value: 'deny', label: '禁止执行', tone: 'red' },
  { value: 'allowlist', label: '白名单', tone: 'amber' },
  { value: 'full', label: '完全放开', tone: 'green' },
];

export const EXEC_ASK_CHOICES: readonly Choice<ExecAsk>[] = [
  { value: 'always', label: '每次确认', tone: 'red' },
  { value: 'on-miss', label: '未知时确认', tone: 'amber' },
  { value: 'off', label: '无需确认', tone: 'green' },
];

export const TOOL_PROFILE_CHOICES: readonly Choice<ToolProfile>[] = [
  { value: 'minimal', label: '最小', tone: 'red' },
  { value: 'coding', label: '编程', tone: 'blue' },
  { value: 'messaging', label: '消息', tone: 'amber' },
  { value: 'full', label: '全部', tone: 'green' },
];

export const TIME_ZONES: readonly { value: string; label: string }[] = [
  { value: 'Asia/Shanghai', label: 'Asia/Shanghai (北京时间)' },
  { value: 'Asia/Hong_Kong', label: 'Asia/Hong_Kong (香港时间)' },
  { value: 'Asia/Tokyo', label: 'Asia/Tokyo (东京时间)' },
  { value: 'America/New_York', label: 'America/New_York (纽约时间)' },
  { value: 'America/Los_Angeles', label: 'America/Los_Angeles (洛杉矶时间)' },
  { value: 'Europe/London', label: 'Europe/London (伦敦时间)' },
  { value: 'UTC', label: 'UTC' },
];

/** The value when it is one of `values` exactly (letter case included), else undefined. */
export function oneOf<Value extends string>(values: readonly Value[], candidate: unknown): Value | undefined {
  return (values as readonly unknown[]).includes(candidate) ? (candidate as Value) : undefined;
}
