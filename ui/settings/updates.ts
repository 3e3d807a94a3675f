// The page's side of the self-update: a check that answers a handle, the
// handle's download-and-install with progress, and the restart.

import { invoke, listen } from "../shell";

export type UpdateProgress = (downloaded: number, total: number | undefined) => void;

export interface UpdateHandle {
  version: string;
  install(onProgress: UpdateProgress): Promise<void>;
}

type ProgressEvent = { event: "Started"; contentLength: number | null } | { event: "Progress"; chunkLength: number } | { event: "Finished" };

async function install(onProgress: UpdateProgress): Promise<void> {
  let downloaded = 0;
  let total: number | undefined;
  const stop = listen<ProgressEvent>("update-progress", ({ payload }) => {
    if (payload.event === "Started") {
      total = typeof payload.contentLength === "number" ? payload.contentLength : undefined;
      downloaded = 0;
      onProgress(0, total);
    } else if (payload.event === "Progress") {
      downloaded += payload.chunkLength;
      onProgress(downloaded, total);
    }
  });
  try {
    await invoke("install_update");
  } finally {
    stop();
  }
}

/** A handle when a newer release exists, else nothing; rejects when the check fails. */
export async function checkForUpdate(): Promise<UpdateHandle | null> {
  const found = await invoke<{ version: string } | null>("check_update");
  if (!found || typeof found.version !== "string") return null;
  return { version: found.version, install };
}

export function canSelfUpdate(): Promise<boolean> {
  return invoke<boolean>("can_self_update");
}

export function restartApp(): Promise<void> {
  return invoke("restart_app");
}
