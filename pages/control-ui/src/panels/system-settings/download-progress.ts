// The download's progress messages ("Started" with the content length,
// "Progress" per chunk, "Finished") turned into a percentage.

export class DownloadProgress {
  private total = 0;
  private received = 0;

  /** The percentage after `message`, or null when it does not change the shown one. */
  take(message: unknown): number | null {
    const { event, data } = (typeof message === 'object' && message !== null ? message : {}) as { event?: unknown; data?: unknown };
    const details = (typeof data === 'object' && data !== null ? data : {}) as { contentLength?: unknown; chunkLength?: unknown };
    switch (event) {
      case 'Started':
        this.total = typeof details.contentLength === 'number' ? details.contentLength : 0;
        this.received = 0;
        return null;
      case 'Progress':
        this.received += typeof details.chunkLength === 'number' ? details.chunkLength : 0;
        // Without a known size the bar waits for "Finished".
        return this.total > 0 ? Math.min(100, Math.round((this.received / this.total) * 100)) : null;
      case 'Finished':
        return 100;
      default:
        return null;
    }
  }
}
