declare const __WEXA_VERSION__: string;

// The same text the native side reports; both come from the VERSION file.
export const APP_VERSION: string = __WEXA_VERSION__;
