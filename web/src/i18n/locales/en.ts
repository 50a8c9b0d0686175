// English: the source texts every other language translates.
// Plural keys follow the translation library's suffixes (_one, _other, ...).
const en = {
  app: {
    title: 'Quorvelle - Stay Present, Keep Your Privacy',
  },
  topbar: {
    tagline: 'Stay present in class while keeping your privacy — record a short clip, then loop it as your camera.',
  },
  language: {
    label: 'Language',
  },
  stepper: {
    golive: 'Go live',
    record: 'Record',
    loop: 'Loop',
  },
  stage: {
    startingCamera: 'Starting camera…',
    altLive: 'Live camera',
    altLoop: 'Looping video',
    previewPlaceholder: 'Your camera preview will appear here',
    badgeLive: 'LIVE',
    badgeRec: 'REC {{time}}',
    badgeLoop: 'Loop {{current}}/{{total}}',
    badgeLoading: 'Loading… {{progress}}%',
  },
  step1: {
    title: 'Step 1 · Go live',
    desc: 'This is exactly what your class will see. Pick your camera and sit how you want to appear.',
    cameraLabel: 'Camera',
    cameraPlaceholder: 'Select a camera',
    noCamera: 'No camera found. Plug in a webcam and reopen Quorvelle.',
    startCamera: 'Start camera',
    next: 'Next: Record',
    loopExisting: 'Already have a clip? Loop an existing video instead',
  },
  step2: {
    title: 'Step 2 · Record your loop',
    desc: 'Record 10–30 seconds of yourself looking natural. A few small movements — a nod, a glance — make the loop believable.',
    start: 'Start recording',
    stop: 'Stop recording · {{time}}',
    back: '← Back to camera setup',
  },
  review: {
    title: 'Looks good?',
    desc: "Here's your clip. Loop it as your webcam, or record again.",
    retake: 'Retake',
    use: 'Use this clip',
  },
  loop: {
    title: "You're covered",
    covered:
      'Your clip is now looping as your webcam. In <apps>Zoom, Teams or Meet</apps>, choose <device>“Quorvelle Virtual Camera”</device> as your camera — then you can step away.',
    liveOn: "You're live",
    liveOff: 'Jump in live',
    liveOnDesc: 'Your real camera is on. Turn off to go back to the loop.',
    liveOffDesc: 'Pause the loop and show your real camera for a moment.',
    recordNew: 'Record a new loop',
    stop: 'Stop',
    titleLive: 'Apps see your real camera',
    titleUnseen: "Apps can't see you",
    unseen: "The virtual camera is not running, so Zoom, Teams or Meet can't show your clip or your camera.",
    titleConnecting: 'Connecting to the virtual camera…',
    titleStopping: 'Stopping…',
    titlePaused: 'Ready to loop',
    paused: 'Your clip is loaded but not playing yet.',
    titleEnded: 'The loop has ended',
    ended: 'Your clip has played all its loops. Apps now see its last picture, standing still.',
    titleStopped: 'The loop stopped',
    stopped: 'Your clip stopped playing before its loops were done.',
    play: 'Play the loop',
    liveNoCameraDesc: "No camera found, so you can't jump in live. Plug in a webcam and reopen Quorvelle.",
    titleFailed: "Your clip can't be played",
    failed: 'The clip could not be played, so the loop has ended.',
  },
  advanced: {
    toggle: 'Advanced',
    virtualCamera: 'Virtual Camera',
    active: 'Active',
    inactive: 'Inactive',
    enable: 'Enable virtual camera',
    statusReady: 'Ready for apps to use',
    statusDisabled: 'Disabled',
    statusLine: 'Status: {{status}}',
    resolutionLine: 'Resolution: {{value}}',
    fpsLine: 'FPS: {{value}}',
    framesLine: 'Frames: {{value}}',
    loopSettings: 'Loop settings',
    numberOfLoops: 'Number of loops',
    forever: 'Forever',
    loopTimes: '{{count}}×',
    once: 'Once',
    autoplay: 'Auto-play a clip after loading',
    videoInfo: 'Video information',
    videoName: 'Name:',
    videoDuration: 'Duration:',
    videoResolution: 'Resolution:',
    videoFps: 'FPS:',
    videoFormat: 'Format:',
    perfMetrics: 'Performance metrics',
    framesProcessed: 'Frames Processed:',
    framesDropped: 'Frames Dropped:',
    encodeTime: 'Encode Time:',
    currentQuality: 'Current Quality:',
    statusLabel: 'Status:',
    playing: 'Playing',
    stopped: 'Stopped',
    debugLogs: 'Debug logs',
    export: 'Export',
    clear: 'Clear',
    hide: 'Hide',
    show: 'Show',
    logsPlaceholder: 'Debug logs will appear here...',
    logEntries_one: '{{count}} entry',
    logEntries_other: '{{count}} entries',
  },
  errors: {
    unsupportedFormat: 'Unsupported video format. Please choose an MP4, MOV, WebM, MKV or AVI file.',
    uploadFailed: 'Failed to upload video. Please try again.',
    loadFailed: 'This video could not be loaded.',
    cameraFailed: 'The camera could not start.',
    cameraLost: 'The camera stopped sending pictures.',
    liveFailed: "Your camera couldn't be shown, so your loop is playing again.",
    recordingFailed: 'The recording did not work.',
    recordingCutShort: 'The recording stopped early. What was recorded until then is kept.',
    reviewUnplayable: "This recording can't be played. Record it again.",
    loopFailed: 'The loop could not start.',
    virtualCameraFailed: "The virtual camera could not start, so apps can't see Quorvelle.",
    virtualCameraEnded: "The virtual camera stopped, so apps can't see Quorvelle.",
    noLoopbackDevice:
      "No virtual camera device found, so apps can't see Quorvelle. Load v4l2loopback, then reopen Quorvelle.",
  },
  pageReset: {
    stopped: 'The page was loaded again, so Quorvelle stopped what it had left running: {{items}}.',
    camera: 'the camera',
    recording: 'the recording (its file is kept)',
    loop: 'the loop',
  },
  ad: {
    title: 'Advertisement',
    dismiss: 'Dismiss advertisement',
  },
};

export default en;

// Every language has the groups and keys of English; plural keys may carry
// the extra forms of the language (_zero, _two, _few, _many).
type PluralBase<K> = K extends `${infer Base}_${'one' | 'other'}` ? Base : never;
type Singular<G> = { [K in keyof G as K extends `${string}_${'one' | 'other'}` ? never : K]: string };
type Plurals<G> = {
  [K in PluralBase<keyof G> as `${K}_${'one' | 'other'}`]: string;
} & {
  [K in PluralBase<keyof G> as `${K}_${'zero' | 'two' | 'few' | 'many'}`]?: string;
};
export type Translation = { [G in keyof typeof en]: Singular<(typeof en)[G]> & Plurals<(typeof en)[G]> };
