// The native side sends pictures as Base64 JPEG; the page shows them as data URLs.
export const JPEG_DATA_URL_PREFIX = 'data:image/jpeg;base64,';
