// Markdown from a web address. A link copied from a code-hosting service's
// file page names the HTML page around the file; the raw file is fetched
// instead.
import { invoke } from "../shell";
import { CODE_HOST_RAW, CODE_HOST_WEB } from "./hosts";

const GITHUB_BLOB = /^\/([^/]+)\/([^/]+)\/blob(\/.*)$/;
// Greedy: the last "/-/blob" wins, after any number of groups and sub-groups.
const GITLAB_BLOB = /^(.*\/-\/)blob((?:\/.*)?)$/;
const BITBUCKET_SRC = /^\/([^/]+)\/([^/]+)\/src((?:\/.*)?)$/;

/** The raw file's address for a file page on GitHub, GitLab or Bitbucket; anything else unchanged. */
export function toRawFileUrl(address: string): string {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return address;
  }
  const host = url.hostname;
  const path = url.pathname;
  if (host === CODE_HOST_WEB.github) {
    const m = GITHUB_BLOB.exec(path);
    if (m) return `https://${CODE_HOST_RAW.github}/${m[1]}/${m[2]}${m[3]}`;
  } else if (host === CODE_HOST_WEB.gitlab || host.endsWith(`.${CODE_HOST_WEB.gitlab}`)) {
    const m = GITLAB_BLOB.exec(path);
    if (m) return `${url.origin}${m[1]}raw${m[2]}`;
  } else if (host === CODE_HOST_WEB.bitbucket) {
    const m = BITBUCKET_SRC.exec(path);
    if (m) return `${url.origin}/${m[1]}/${m[2]}/raw${m[3]}`;
  }
  return address;
}

/** Fetches the document at the (rewritten) address as text; rejects with the native error text. */
export function fetchMarkdown(address: string): Promise<string> {
  return invoke<string>("fetch_url_text", { url: toRawFileUrl(address) });
}
