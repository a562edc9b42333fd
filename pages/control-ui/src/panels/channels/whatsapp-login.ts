// The WhatsApp QR-code log-in: the client opens a terminal that runs the
// log-in, and the editor polls the channel test every 3 s until it reports
// success, giving up quietly after 60 s.
import { desktopErrorText } from '../../desktop/bridge';
import { startChannelLogin, testChannel, type ChannelTestResult } from '../../desktop/commands';

export interface WhatsAppLoginHost {
  isConnected(): boolean;
  /** The first successful test after the log-in started. */
  loggedIn(): void;
  changed(): void;
  alert(text: string): void;
}

export const LOGIN_POLL_MS = 3_000;
export const LOGIN_GIVE_UP_MS = 60_000;

export class WhatsAppLogin {
  loginLoading = false;

  private pollTimer: ReturnType<typeof setInterval> | null = null;
  private giveUpTimer: ReturnType<typeof setTimeout> | null = null;
  // Bumped by every stop, so a test answer of a stopped poll is dropped.
  private pollGeneration = 0;

  constructor(private readonly host: WhatsAppLoginHost) {}

  async handleWhatsAppLogin(): Promise<void> {
    this.loginLoading = true;
    this.stop();
    this.host.changed();
    try {
      await startChannelLogin({ channelType: 'whatsapp' });
    } catch (error) {
      this.host.alert(`启动登录失败: ${desktopErrorText(error)}`);
      this.loginLoading = false;
      this.host.changed();
      return;
    }
    if (this.host.isConnected()) {
      this.startPoll();
    } else {
      // Left the tab meanwhile: no poll may outlive the editor.
      this.loginLoading = false;
    }
    this.host.changed();
    this.host.alert('请在弹出的终端窗口中扫描二维码完成登录\n\n登录成功后界面会自动更新');
  }

  /** Stops the poll and the time-out; loginLoading keeps its value. */
  stop(): void {
    this.pollGeneration += 1;
    if (this.pollTimer !== null) clearInterval(this.pollTimer);
    if (this.giveUpTimer !== null) clearTimeout(this.giveUpTimer);
    this.pollTimer = null;
    this.giveUpTimer = null;
  }

  private startPoll(): void {
    const generation = this.pollGeneration;
    this.pollTimer = setInterval(() => void this.checkLoggedIn(generation), LOGIN_POLL_MS);
    this.giveUpTimer = setTimeout(() => {
      this.stop();
      this.loginLoading = false;
      this.host.changed();
    }, LOGIN_GIVE_UP_MS);
  }

  private async checkLoggedIn(generation: number): Promise<void> {
    let result: ChannelTestResult;
    try {
      result = await testChannel({ channelType: 'whatsapp' });
    } catch {
      return; // the terminal may still be waiting for the scan
    }
    if (!result.success || generation !== this.pollGeneration) return;
    this.stop();
    this.loginLoading = false;
    this.host.loggedIn();
    this.host.changed();
  }
}
