export function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// A failure the card or the panel shows: a translated summary and, where the
// native side gave one, its own text, which says what a retry cannot change.
export type NoticeKey =
  | 'errors.unsupportedFormat'
  | 'errors.uploadFailed'
  | 'errors.loadFailed'
  | 'errors.cameraFailed'
  | 'errors.cameraLost'
  | 'errors.liveFailed'
  | 'errors.recordingFailed'
  | 'errors.recordingCutShort'
  | 'errors.reviewUnplayable'
  | 'errors.loopFailed'
  | 'errors.virtualCameraFailed'
  | 'errors.virtualCameraEnded'
  | 'errors.noLoopbackDevice'
  | 'pageReset.stopped';

// The parts a notice lists, each translated and then joined as the
// language joins a list.
export type NoticeItemKey = 'pageReset.camera' | 'pageReset.recording' | 'pageReset.loop';

export interface Notice {
  key: NoticeKey;
  detail?: string;
  items?: NoticeItemKey[];
}

export function notice(key: NoticeKey, error: unknown): Notice {
  return { key, detail: errorMessage(error) };
}

/** Where a feature hands a failure for the card to show. */
export type ReportFailure = (failure: Notice) => void;
