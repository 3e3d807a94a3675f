// A save dialog confirms replacing only the name the user typed. When the
// program adds ".md" to it, the file it then writes may be another one that
// already exists, and it asks before replacing that.
import { invoke } from "../shell";

// Files the read refuses, yet that stand under the name all the same.
const refusedButThere = /valid UTF-8|larger than|not a regular file|Is a directory/;

/** Whether something the user would lose stands at `path`. */
export async function fileStandsAt(path: string): Promise<boolean> {
  return invoke("read_file", { path }).then(
    () => true,
    (e: unknown) => refusedButThere.test(String(e)),
  );
}

/**
 * Whether to go on writing `target`, the file a save dialog's answer `chosen`
 * leads to once ".md" is added: when that added a name that is taken, only
 * if the user has it replaced. Without `confirmReplace` nobody is asked.
 */
export async function mayWriteTarget(
  chosen: string,
  target: string,
  confirmReplace?: (path: string) => Promise<boolean>,
): Promise<boolean> {
  if (target === chosen || !confirmReplace) return true;
  if (!(await fileStandsAt(target))) return true;
  return confirmReplace(target);
}
