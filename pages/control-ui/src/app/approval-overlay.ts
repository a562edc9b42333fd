// The approval overlay: the newest queued approval with its details and the
// three answers, over every view. It holds the keyboard until the queue is
// empty; Escape does not answer it. A render function of the controller's queue.
import { html, nothing } from 'lit';
import type { TemplateResult } from 'lit';
import type { ApprovalEntry } from '../gateway/approvals';
import type { ApprovalDecision } from '../gateway/methods';
import { focusTrap } from '../ui/focus-trap';

export function approvalTitle(entry: ApprovalEntry): string {
  if (entry.kind === 'exec') return 'Exec approval needed';
  return entry.request.title || 'Plugin approval needed';
}

export function approvalSubtitle(entry: ApprovalEntry, nowMs: number): string {
  const remainingMs = entry.expiresAtMs - nowMs;
  if (remainingMs <= 0) return 'expired';
  const seconds = Math.floor(remainingMs / 1000);
  if (seconds < 60) return `expires in ${seconds}s`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `expires in ${minutes}m`;
  return `expires in ${Math.floor(minutes / 60)}h`;
}

// The detail rows with a value, in the order the overlay shows them.
export function approvalRows(entry: ApprovalEntry): [string, string][] {
  const rows: [string, string | null][] = entry.kind === 'exec'
    ? [['Host', entry.request.host], ['Agent', entry.request.agentId], ['Session', entry.request.sessionKey],
      ['CWD', entry.request.cwd], ['Resolved', entry.request.resolvedPath], ['Security', entry.request.security],
      ['Ask', entry.request.ask]]
    : [['Severity', entry.request.severity], ['Plugin', entry.request.pluginId], ['Agent', entry.request.agentId],
      ['Session', entry.request.sessionKey]];
  return rows.filter((row): row is [string, string] => row[1] !== null && row[1] !== '');
}

export interface ApprovalOverlayState {
  approvals: readonly ApprovalEntry[];
  busy: boolean;
  error: string | null;
  nowMs: number;
}

const DECISIONS: [ApprovalDecision, string][] = [
  ['allow-once', 'Allow once'],
  ['allow-always', 'Always allow'],
  ['deny', 'Deny'],
];

export function renderApprovalOverlay(
  state: ApprovalOverlayState,
  onDecision: (decision: ApprovalDecision) => void,
): TemplateResult | typeof nothing {
  const entry = state.approvals[0];
  if (!entry) return nothing;
  return html`
    <div class="approval-overlay">
      <div class="approval-card" role="dialog" aria-modal="true" aria-label=${approvalTitle(entry)} ${focusTrap()}>
        <header>
          <h2>${approvalTitle(entry)}</h2>
          <p class="approval-subtitle">${approvalSubtitle(entry, state.nowMs)}</p>
          ${state.approvals.length > 1 ? html`<span class="pill">${state.approvals.length} pending</span>` : nothing}
        </header>
        ${entry.kind === 'exec'
          ? html`<pre class="approval-command mono">${entry.request.command}</pre>`
          : entry.request.description
            ? html`<p class="approval-description" style="white-space: pre-wrap">${entry.request.description}</p>`
            : nothing}
        <dl class="approval-rows">
          ${approvalRows(entry).map(([label, value]) => html`<dt>${label}</dt><dd>${value}</dd>`)}
        </dl>
        ${state.error ? html`<div class="callout callout--danger">${state.error}</div>` : nothing}
        <div class="approval-actions">
          ${DECISIONS.map(([decision, label]) => html`
            <button type="button" class="btn" data-decision=${decision} ?disabled=${state.busy} @click=${() => onDecision(decision)}>${label}</button>`)}
        </div>
      </div>
    </div>`;
}
