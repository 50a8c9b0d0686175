import { ValueStore } from '@/lib/value-store';

// Whether the loop plays, kept here and nowhere else: the frame poll asks it
// for every batch, and the view draws from it through `subscribe`.
export class LoopPlayState {
  private readonly playing = new ValueStore(false);

  readonly subscribe = this.playing.subscribe;
  readonly playingNow = this.playing.get;

  get isPlaying(): boolean {
    return this.playing.get();
  }

  start(): void {
    this.playing.set(true);
  }

  stop(): void {
    this.playing.set(false);
  }
}
