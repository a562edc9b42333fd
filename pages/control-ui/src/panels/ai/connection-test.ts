// The texts of the status bar's connection test.
import { desktopErrorText } from '../../desktop/bridge';
import type { AiTestResult } from '../../desktop/commands';
import type { Outcome } from './outcome';

/** `testedRef`: the model reference sent, else the provider. */
export function connectionTestOutcome(result: AiTestResult, testedRef: string): Outcome {
  if (!result.success) return { success: false, message: `✗ 连接失败: ${result.error || '未知错误'}` };
  const latency = result.latency_ms ? ` (${result.latency_ms}ms)` : '';
  return { success: true, message: `✓ 连接成功 — ${testedRef}${latency}` };
}

export const connectionTestFailure = (error: unknown): Outcome => ({ success: false, message: `✗ 测试失败: ${desktopErrorText(error)}` });
