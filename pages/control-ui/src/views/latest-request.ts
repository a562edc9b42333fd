// Requests of one kind that may overlap (a hello's reload beside the tab's
// own, two hellos in a row): an earlier request may answer after a later one,
// and only the answer to the latest counts.

export class LatestRequest {
  private latest = 0;

  /** Starts a request; the function answers whether it is still the latest. */
  begin(): () => boolean {
    const request = ++this.latest;
    return () => request === this.latest;
  }
}
