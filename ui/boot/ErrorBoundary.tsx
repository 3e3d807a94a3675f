import { Component, type ErrorInfo, type ReactNode } from "react";

export interface ErrorBoundaryProps {
  fallback: ReactNode | ((error: unknown) => ReactNode);
  onError?: (error: unknown) => void;
  children?: ReactNode;
}

interface State {
  error: unknown;
  caught: boolean;
}

/** Shows `fallback` from the first render error below it on; there is no way back but a remount. */
export class ErrorBoundary extends Component<ErrorBoundaryProps, State> {
  state: State = { error: null, caught: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, caught: true };
  }

  componentDidCatch(error: unknown, _info: ErrorInfo): void {
    this.props.onError?.(error);
  }

  render(): ReactNode {
    if (!this.state.caught) return this.props.children;
    const { fallback } = this.props;
    return typeof fallback === "function" ? fallback(this.state.error) : fallback;
  }
}
