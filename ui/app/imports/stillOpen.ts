import { useEffect, useRef } from "react";

/** Whether the dialog is still shown: work it started that ends after a dismissal must change nothing. */
export function useStillOpen() {
  const open = useRef(true);
  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);
  return open;
}
