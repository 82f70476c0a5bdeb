import { Component, type ErrorInfo, type ReactNode } from 'react';

interface Props {
  /** The region's name in the console report. */
  name: string;
  /** What stands in the region's place after a failure: a quiet frame that keeps the layout. */
  fallback: ReactNode;
  /** A change of this value gives the region another try. */
  resetKey?: unknown;
  children?: ReactNode;
}

/**
 * Keeps one of the shell's permanent regions (title bar, rail, panel, play bar) that throws
 * while rendering from taking the whole window with it: the region is replaced by its
 * fallback and the rest of the shell keeps working.
 */
export class RegionBoundary extends Component<Props, { failed: boolean }> {
  override state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error(`${this.props.name} crashed`, error, info.componentStack);
  }

  override componentDidUpdate(prev: Props): void {
    if (this.state.failed && prev.resetKey !== this.props.resetKey) this.setState({ failed: false });
  }

  override render(): ReactNode {
    return this.state.failed ? this.props.fallback : this.props.children;
  }
}
