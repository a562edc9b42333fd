import { render } from 'lit';
import { describe, expect, it, vi } from 'vitest';
import { parseApproval } from '../gateway/approvals';
import type { ApprovalEntry } from '../gateway/approvals';
import { approvalRows, approvalSubtitle, approvalTitle, renderApprovalOverlay } from './approval-overlay';

const NOW = 1_000_000;
const exec = parseApproval('exec', {
  id: 'e1', createdAtMs: NOW, expiresAtMs: NOW + 90_000,
  request: { command: 'rm -rf build', cwd: '/work', host: 'gateway', security: 'allowlist', ask: 'on-miss', agentId: 'main', sessionKey: 'agent:main:main' },
})!;
const plugin = parseApproval('plugin', {
  id: 'p1', createdAtMs: NOW, expiresAtMs: NOW + 5_000,
  request: { title: 'Install skill', description: 'line one\nline two', severity: 'high', pluginId: 'skills' },
})!;

describe('approval overlay', () => {
  it('titles, counts down and lists the rows present', () => {
    expect(approvalTitle(exec)).toBe('Exec approval needed');
    expect(approvalTitle(plugin)).toBe('Install skill');
    const subtitles: [number, string][] = [[59_999, 'expires in 59s'], [60_000, 'expires in 1m'], [3_600_000, 'expires in 1h'], [0, 'expired'], [-1, 'expired']];
    for (const [remaining, text] of subtitles) expect(approvalSubtitle({ ...exec, expiresAtMs: NOW + remaining }, NOW), text).toBe(text);
    expect(approvalRows(exec).map(([label]) => label)).toEqual(['Host', 'Agent', 'Session', 'CWD', 'Security', 'Ask']);
    expect(approvalRows(plugin)).toEqual([['Severity', 'high'], ['Plugin', 'skills']]);
  });

  it('shows the first entry, the pending count and the answers', () => {
    const container = document.createElement('div');
    const onDecision = vi.fn();
    const approvals: ApprovalEntry[] = [plugin, exec];
    render(renderApprovalOverlay({ approvals, busy: false, error: 'Approval failed: nope', nowMs: NOW }, onDecision), container);
    expect(container.querySelector('h2')?.textContent).toBe('Install skill');
    expect(container.textContent).toContain('2 pending');
    expect(container.querySelector('.approval-description')?.textContent).toBe('line one\nline two');
    expect(container.querySelector('.callout.callout--danger')?.textContent).toBe('Approval failed: nope');
    const buttons = [...container.querySelectorAll('button')];
    expect(buttons.map((b) => b.textContent?.trim())).toEqual(['Allow once', 'Always allow', 'Deny']);
    buttons[1].click();
    expect(onDecision).toHaveBeenCalledWith('allow-always');

    render(renderApprovalOverlay({ approvals: [exec], busy: true, error: null, nowMs: NOW }, onDecision), container);
    expect(container.querySelector('pre')?.textContent).toBe('rm -rf build');
    expect([...container.querySelectorAll('button')].every((b) => b.disabled)).toBe(true);
    render(renderApprovalOverlay({ approvals: [], busy: false, error: null, nowMs: NOW }, onDecision), container);
    expect(container.querySelector('.approval-overlay')).toBeNull();
  });
});
