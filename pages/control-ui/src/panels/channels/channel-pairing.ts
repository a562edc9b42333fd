// The pairing block of the selected channel: the waiting requests, polled
// every 30 s while the block shows, and the approval of a typed code. Fetches
// and approvals carry sequence numbers and their channel id, so a reply for
// another channel or an older request is dropped.
import { desktopErrorText } from '../../desktop/bridge';
import { approvePairingCode, listPairingRequests, type ApprovalResult, type PairingRequest } from '../../desktop/commands';

/** What the pairing block asks of the editor. */
export interface PairingHost {
  isConnected(): boolean;
  isSelected(channelId: string): boolean;
  /** Connected, selected, listed, and the block shows for the form's policy. */
  pairingApplies(channelId: string): boolean;
  changed(): void;
}

export const PAIRING_POLL_MS = 30_000;
export const PAIRING_REFRESH_FAILED = '刷新失败，请稍后重试';

const normalisedCode = (code: string) => code.trim().toUpperCase();

export class ChannelPairing {
  pairingRequests: PairingRequest[] = [];
  pairingLoading = false;
  pairingError: string | null = null;
  approveCode = '';
  approveLoading = false;
  approveResult: ApprovalResult | null = null;

  private pollTimer: ReturnType<typeof setInterval> | null = null;
  private pairingSequence = 0;
  private approvalSequence = 0;

  constructor(private readonly host: PairingHost) {}

  /** Fetches at once and then every 30 s; replaces an earlier poll. Nothing starts while disconnected. */
  _startPairingPoll(channelId: string): void {
    this._stopPairingPoll();
    if (!this.host.isConnected()) return;
    void this._fetchPairingRequests(channelId);
    this.pollTimer = setInterval(() => void this._fetchPairingRequests(channelId), PAIRING_POLL_MS);
  }

  /** Stops the poll and drops the answer of a fetch under way. */
  _stopPairingPoll(): void {
    if (this.pollTimer !== null) clearInterval(this.pollTimer);
    this.pollTimer = null;
    this.pairingSequence += 1;
    this.pairingLoading = false;
    this.pairingError = null;
    this.host.changed();
  }

  /** Drops the answer of an approval under way and its shown result. */
  invalidateApproval(): void {
    this.approvalSequence += 1;
    this.approveLoading = false;
    this.approveResult = null;
    this.host.changed();
  }

  /** A channel switch or a policy without pairing: no poll, no approval, no list. */
  hide(): void {
    this.invalidateApproval();
    this.pairingRequests = [];
    this._stopPairingPoll();
  }

  setApproveCode(code: string): void {
    this.approveCode = code;
    this.host.changed();
  }

  async _fetchPairingRequests(channelId: string): Promise<void> {
    if (!this.host.pairingApplies(channelId)) return;
    const sequence = ++this.pairingSequence;
    const isCurrent = () => this.host.isSelected(channelId) && sequence === this.pairingSequence;
    this.pairingLoading = true;
    this.pairingError = null;
    this.host.changed();
    try {
      const requests = await listPairingRequests({ channel: channelId });
      if (isCurrent()) {
        this.pairingRequests = requests;
        this.pairingError = null;
      }
    } catch (error) {
      if (isCurrent()) {
        console.error('获取配对请求失败:', error);
        this.pairingError = PAIRING_REFRESH_FAILED;
      }
    } finally {
      if (sequence === this.pairingSequence) this.pairingLoading = false;
      this.host.changed();
    }
  }

  async _handleApproveCode(channelId: string, code: string): Promise<void> {
    if (this.approveLoading || code.trim() === '') return;
    const sentCode = normalisedCode(code);
    const sequence = ++this.approvalSequence;
    const isCurrent = () => this.host.isSelected(channelId) && sequence === this.approvalSequence;
    this.approveLoading = true;
    this.approveResult = null;
    this.host.changed();
    try {
      const result = await approvePairingCode({ channel: channelId, code: sentCode });
      if (isCurrent()) {
        this.approveResult = { success: result.success, message: result.message };
        if (result.success) {
          this.pairingRequests = this.pairingRequests.filter((request) => normalisedCode(request.code) !== sentCode);
          if (normalisedCode(this.approveCode) === sentCode) this.approveCode = '';
          void this._fetchPairingRequests(channelId);
        }
      }
    } catch (error) {
      if (isCurrent()) this.approveResult = { success: false, message: desktopErrorText(error) };
    } finally {
      if (sequence === this.approvalSequence) this.approveLoading = false;
      this.host.changed();
    }
  }
}
