// Styles of <brimvale-system-settings>, on the control UI's theme variables
// with fixed fall-backs.
import { css } from 'lit';

export const systemSettingsStyles = css`
  :host {
    display: block;
    color: var(--text, #1f2328);
    font-family: var(--font-body, system-ui, sans-serif);
    --tone-red: var(--danger, #dc2626);
    --tone-amber: var(--warn, #d97706);
    --tone-green: var(--success, #16a34a);
    --tone-blue: var(--info, #2563eb);
    --tone-grey: var(--text-muted, #6b7280);
  }
  .panel {
    max-width: 800px;
    display: grid;
    gap: 16px;
  }
  .panel-header,
  .card-head {
    display: flex;
    align-items: center;
    gap: 12px;
  }
  .panel-title {
    margin: 0;
    font-size: 1.3rem;
  }
  .panel-subtitle,
  .card-subtitle,
  .row-detail,
  .field-hint,
  .section-hint,
  .empty-note,
  .choice-value {
    color: var(--text-muted, #6b7280);
  }
  .panel-subtitle,
  .card-subtitle {
    margin: 2px 0 0;
    font-size: 0.85rem;
  }
  .loading {
    display: flex;
    align-items: center;
    gap: 8px;
    padding: 24px 0;
  }
  .spinner {
    display: inline-block;
    width: 12px;
    height: 12px;
    margin-right: 6px;
    border: 2px solid currentColor;
    border-right-color: transparent;
    border-radius: 50%;
    animation: spin 0.8s linear infinite;
    vertical-align: -2px;
  }
  @keyframes spin {
    to {
      transform: rotate(360deg);
    }
  }

  .card {
    border: 1px solid var(--border, #d0d7de);
    border-radius: var(--radius-lg, 12px);
    background: var(--bg-elevated, #fff);
    padding: 18px 20px;
  }
  .card-titles {
    flex: 1;
  }
  .card-title {
    margin: 0;
    font-size: 1.05rem;
  }
  .card-body {
    display: grid;
    gap: 14px;
    margin-top: 14px;
  }
  .card-icon {
    display: grid;
    place-items: center;
    width: 36px;
    height: 36px;
    border-radius: var(--radius-md, 8px);
    background: color-mix(in srgb, currentColor 12%, transparent);
  }
  .tone-red {
    --tone: var(--tone-red);
  }
  .tone-amber {
    --tone: var(--tone-amber);
  }
  .tone-green {
    --tone: var(--tone-green);
  }
  .tone-blue {
    --tone: var(--tone-blue);
  }
  .tone-grey {
    --tone: var(--tone-grey);
  }
  .card-icon {
    color: var(--tone);
  }

  .section {
    display: grid;
    gap: 8px;
  }
  .section-label {
    font-weight: 600;
  }
  .section-hint {
    font-weight: normal;
    font-size: 0.85rem;
  }

  .choices {
    display: grid;
    grid-template-columns: repeat(var(--columns, 3), minmax(0, 1fr));
    gap: 8px;
  }
  .choice {
    display: grid;
    gap: 2px;
    padding: 10px 8px;
    border: 1px solid var(--border, #d0d7de);
    border-radius: var(--radius-md, 8px);
    background: transparent;
    color: inherit;
    font: inherit;
    cursor: pointer;
  }
  .choice-value {
    font-size: 0.75rem;
  }
  .choice--selected {
    border-color: var(--tone);
    background: color-mix(in srgb, var(--tone) 14%, transparent);
    /* Toward the text colour: readable on its own tint in both modes. */
    color: color-mix(in srgb, var(--tone) 70%, var(--text, #1f2328));
  }
  /* The muted value would not read on the tint. */
  .choice--selected .choice-value {
    color: inherit;
  }

  .switch-row,
  .link-row {
    display: flex;
    align-items: center;
    gap: 12px;
  }
  .row-text {
    flex: 1;
    display: grid;
    gap: 2px;
    text-align: left;
  }
  .row-detail {
    font-size: 0.85rem;
  }
  .switch {
    position: relative;
    flex: none;
    width: 44px;
    height: 24px;
    padding: 0;
    border: none;
    border-radius: 12px;
    background: var(--border, #d0d7de);
    cursor: pointer;
    transition: background 0.2s;
  }
  .switch::after {
    content: '';
    position: absolute;
    top: 2px;
    left: 2px;
    width: 20px;
    height: 20px;
    border-radius: 50%;
    background: #fff;
    transition: transform 0.2s;
  }
  .switch--on {
    background: var(--accent, #2563eb);
  }
  .switch--on::after {
    transform: translateX(20px);
  }
  .switch:disabled {
    opacity: 0.5;
    cursor: default;
  }
  .link-row {
    width: 100%;
    padding: 8px 0;
    border: none;
    background: none;
    color: inherit;
    font: inherit;
    cursor: pointer;
  }
  .row-chevron {
    color: var(--text-muted, #6b7280);
  }

  .btn {
    border: 1px solid var(--border, #d0d7de);
    border-radius: var(--radius-md, 8px);
    background: var(--bg-elevated, #fff);
    color: inherit;
    padding: 7px 14px;
    font: inherit;
    cursor: pointer;
  }
  .btn--primary {
    background: var(--accent, #2563eb);
    border-color: var(--accent, #2563eb);
    color: var(--accent-text, #fff);
  }
  .btn--small {
    padding: 3px 10px;
    font-size: 0.85rem;
  }
  .btn:disabled {
    opacity: 0.6;
    cursor: default;
  }

  .allowlist {
    max-height: 300px;
    overflow-y: auto;
  }
  .allowlist-grid {
    display: grid;
    grid-template-columns: repeat(auto-fill, minmax(220px, 1fr));
    gap: 8px;
  }
  .allowlist-entry,
  .dir-chip {
    display: flex;
    align-items: center;
    gap: 8px;
    border: 1px solid var(--border, #d0d7de);
    border-radius: var(--radius-md, 8px);
    padding: 6px 8px;
  }
  .allowlist-text {
    flex: 1;
    min-width: 0;
  }
  .allowlist-name {
    font-weight: 600;
  }
  .allowlist-pattern,
  .dir-path {
    overflow: hidden;
    text-overflow: ellipsis;
    white-space: nowrap;
    font-size: 0.8rem;
  }
  .remove-btn {
    flex: none;
    width: 22px;
    height: 22px;
    padding: 0;
    border: 1px solid var(--border, #d0d7de);
    border-radius: 50%;
    background: transparent;
    color: var(--tone-red);
    cursor: pointer;
  }
  .dirs-box,
  .token-box {
    display: grid;
    gap: 8px;
    border: 1px dashed var(--border, #d0d7de);
    border-radius: var(--radius-md, 8px);
    padding: 10px 12px;
  }
  .dirs-head,
  .token-row,
  .action-bar {
    display: flex;
    align-items: center;
    gap: 8px;
  }
  .dirs-title {
    flex: 1;
  }
  .dir-chips {
    display: flex;
    flex-wrap: wrap;
    gap: 6px;
  }
  .dir-chip {
    max-width: 300px;
  }
  .empty-note {
    margin: 0;
    font-size: 0.85rem;
  }
  .token {
    flex: 1;
    font-family: var(--font-mono, ui-monospace, monospace);
    word-break: break-all;
  }

  .restart-banner {
    display: flex;
    align-items: center;
    gap: 8px;
    border-radius: var(--radius-md, 8px);
    padding: 8px 12px;
    background: color-mix(in srgb, var(--tone-amber) 14%, transparent);
  }
  .restart-banner-text {
    flex: 1;
  }

  .badge {
    border-radius: 999px;
    padding: 2px 10px;
    font-size: 0.8rem;
    /* The card's own background: dark on a dark theme's light tones, white on a light theme's dark ones. */
    color: var(--bg-elevated, #fff);
  }
  .badge--on {
    background: var(--tone-green);
  }
  .badge--off {
    background: var(--tone-grey);
  }

  .field {
    display: grid;
    gap: 4px;
  }
  .field-pair {
    display: grid;
    grid-template-columns: 1fr 1fr;
    gap: 12px;
  }
  .field input,
  .field select {
    padding: 7px 10px;
    border: 1px solid var(--border, #d0d7de);
    border-radius: var(--radius-md, 8px);
    background: var(--bg, #fff);
    color: inherit;
    font: inherit;
  }
  .field-hint {
    font-size: 0.8rem;
  }
  .optional-mark {
    margin-left: 6px;
    font-size: 0.75rem;
    color: var(--text-muted, #6b7280);
  }
  .save-status--success {
    color: var(--tone-green);
  }
  .save-status--error,
  .update-error {
    color: var(--tone-red);
  }

  .update-view {
    display: grid;
    gap: 10px;
    justify-items: start;
  }
  .update-message,
  .update-notes,
  .update-error {
    margin: 0;
  }
  .update-notes {
    white-space: pre-wrap;
    color: var(--text-muted, #6b7280);
  }
  .progress {
    width: 100%;
    height: 8px;
    border-radius: 4px;
    background: var(--border, #d0d7de);
    overflow: hidden;
  }
  .progress-fill {
    height: 100%;
    background: var(--tone-blue);
    transition: width 0.3s ease;
  }
`;
