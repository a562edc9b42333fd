// The stored hosted-service key as a mask, page-wide: read from the
// configuration once (one read at a time), or taken from this page's save.
// A failed read is not repeated by rendering alone; a refresh of the model
// list tries it again.
import { desktopErrorText } from '../../desktop/bridge';
import { getConfig } from '../../desktop/commands';
import { maskHostedKey } from './api-key-mask';
import { storedHostedProvider } from './hosted-config';

export class HostedKeyState {
  mask: string | null = null;
  /** The stored key was read once, or written by this page. */
  known = false;
  private pending: Promise<void> | null = null;
  private failed = false;

  constructor(private readonly onChange: () => void) {}

  readIfUnknown(): void {
    if (this.known || this.pending || this.failed) return;
    this.pending = getConfig()
      .then((config) => {
        this.mask = maskHostedKey(storedHostedProvider(config).apiKey);
        this.known = true;
      })
      .catch((error: unknown) => {
        this.failed = true;
        console.warn('读取 API Key 状态失败:', desktopErrorText(error));
      })
      .finally(() => {
        this.pending = null;
        this.onChange();
      });
  }

  /** Lets the next render read again after a failure. */
  allowRetry(): void {
    this.failed = false;
  }

  /** The key this page just saved. */
  take(savedKey: unknown): void {
    this.mask = maskHostedKey(savedKey);
    this.known = true;
    this.failed = false;
  }
}
