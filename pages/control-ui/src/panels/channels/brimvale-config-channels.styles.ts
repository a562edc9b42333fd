// The channel editor's look, on the theme's variables (they reach into the
// shadow root through inheritance).
import { css } from 'lit';

export const channelEditorStyles = css`
  :host {
    display: block;
    color: var(--text);
    font-family: var(--font-body);
  }
  .muted {
    color: var(--text-muted);
  }
  .mono,
  code {
    font-family: var(--font-mono);
  }
  .icon {
    width: 18px;
    height: 18px;
    flex: none;
  }

  .loading {
    margin-top: 200px;
    display: flex;
    justify-content: center;
    align-items: center;
    gap: 10px;
    color: var(--text-muted);
  }
  .spinner {
    width: 18px;
    height: 18px;
    border: 2px solid var(--border);
    border-top-color: var(--accent);
    border-radius: 50%;
    animation: spin 0.8s linear infinite;
  }
  @keyframes spin {
    to {
      transform: rotate(360deg);
    }
  }

  .editor {
    display: flex;
    gap: 24px;
    align-items: flex-start;
  }
  .sidebar {
    width: 280px;
    flex: none;
    display: flex;
    flex-direction: column;
    gap: 4px;
  }
  .sidebar h3 {
    margin: 0 0 8px;
    font-size: 0.9rem;
    color: var(--text-muted);
  }
  .channel {
    display: flex;
    align-items: center;
    gap: 10px;
    padding: 10px 12px;
    border: 1px solid transparent;
    border-radius: var(--radius-md);
    background: none;
    color: inherit;
    font: inherit;
    text-align: left;
    cursor: pointer;
  }
  .channel:hover {
    background: var(--bg-hover);
  }
  .channel--selected {
    background: var(--bg-elevated);
    border-color: var(--accent);
  }
  .channel-name {
    flex: 1;
  }
  .status {
    font-size: 0.8rem;
  }
  .status--ok {
    color: var(--success);
  }

  .content {
    flex: 1;
    max-width: 680px;
    margin: 0 auto;
  }
  .empty {
    text-align: center;
    margin-top: 80px;
  }
  .card {
    background: var(--bg-elevated);
    border: 1px solid var(--border);
    border-radius: var(--radius-lg);
    padding: 20px 22px;
    display: flex;
    flex-direction: column;
    gap: 18px;
  }
  .card-header {
    display: flex;
    gap: 14px;
    align-items: center;
  }
  .card-header h2 {
    margin: 0;
    font-size: 1.1rem;
  }
  .card-header p {
    margin: 2px 0 0;
  }
  .tile {
    display: grid;
    place-items: center;
    width: 40px;
    height: 40px;
    border-radius: var(--radius-md);
    color: #fff;
  }
  .tile--blue {
    background: #3b82f6;
  }
  .tile--purple {
    background: #8b5cf6;
  }
  .tile--green {
    background: #16a34a;
  }
  .tile--gray {
    background: #6b7280;
  }

  .fields {
    display: flex;
    flex-direction: column;
    gap: 14px;
  }
  .field {
    display: flex;
    flex-direction: column;
    gap: 6px;
  }
  label {
    font-size: 0.9rem;
    font-weight: 600;
  }
  .required {
    color: var(--danger);
    margin-left: 3px;
  }
  .filled {
    color: var(--success);
    margin-left: 6px;
  }
  input,
  select {
    box-sizing: border-box;
    width: 100%;
    padding: 8px 10px;
    border: 1px solid var(--border);
    border-radius: var(--radius-md);
    background: var(--bg);
    color: var(--text);
    font: inherit;
  }
  .password {
    display: flex;
    gap: 6px;
  }
  .icon-button {
    display: grid;
    place-items: center;
    padding: 0 10px;
    border: 1px solid var(--border);
    border-radius: var(--radius-md);
    background: var(--bg);
    color: var(--text-muted);
    cursor: pointer;
  }

  .btn {
    border: 1px solid var(--border);
    border-radius: var(--radius-md);
    background: var(--bg);
    color: var(--text);
    padding: 8px 14px;
    font: inherit;
    white-space: nowrap;
    cursor: pointer;
  }
  .btn:hover:not(:disabled) {
    background: var(--bg-hover);
  }
  .btn:disabled {
    opacity: 0.55;
    cursor: default;
  }
  .btn--primary {
    background: var(--accent);
    border-color: var(--accent);
    color: var(--accent-text);
  }
  .btn--danger {
    border-color: var(--danger);
    color: var(--danger);
  }
  .btn--small {
    padding: 4px 10px;
    font-size: 0.85rem;
  }

  .notice,
  .pairing {
    border: 1px solid var(--border);
    border-radius: var(--radius-md);
    padding: 14px 16px;
  }
  .notice {
    display: flex;
    gap: 16px;
    align-items: center;
    justify-content: space-between;
  }
  .notice h3,
  .pairing h3 {
    margin: 0;
    font-size: 0.95rem;
  }
  .notice p {
    margin: 4px 0 0;
  }
  .pairing {
    display: flex;
    flex-direction: column;
    gap: 10px;
  }
  .pairing p {
    margin: 0;
  }
  .pairing-header {
    display: flex;
    justify-content: space-between;
    align-items: center;
  }
  .requests {
    list-style: none;
    margin: 0;
    padding: 0;
    display: flex;
    flex-direction: column;
    gap: 6px;
  }
  .request {
    display: flex;
    gap: 10px;
    align-items: center;
  }
  .request .muted {
    flex: 1;
  }
  .approve {
    display: flex;
    gap: 8px;
  }

  .actions {
    display: flex;
    gap: 8px;
    align-items: center;
  }
  .spacer {
    flex: 1;
  }
  .confirm {
    display: flex;
    gap: 8px;
    align-items: center;
  }
  .tone {
    display: flex;
    gap: 6px;
    align-items: center;
  }
  .tone--success {
    color: var(--success);
  }
  .tone--error {
    color: var(--danger);
  }
  .result {
    flex-direction: column;
    align-items: flex-start;
    border: 1px solid currentColor;
    border-radius: var(--radius-md);
    padding: 10px 12px;
  }
  .result p {
    margin: 0;
    color: var(--text);
    word-break: break-word;
  }
`;
