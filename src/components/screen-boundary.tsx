import { Component, type ErrorInfo, type ReactNode } from 'react';

interface Props {
  resetKey?: unknown;
  children?: ReactNode;
}

/** Keeps a screen that throws while rendering from taking the rest of the shell with it. */
export class ScreenBoundary extends Component<Props, { failed: boolean }> {
  override state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('screen crashed', error, info.componentStack);
  }

  override componentDidUpdate(prev: Props): void {
    if (this.state.failed && prev.resetKey !== this.props.resetKey) this.setState({ failed: false });
  }

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="list-state error" role="alert">
        <strong>مشکلی پیش آمد</strong>
        <span>این صفحه نمایش داده نشد.</span>
        <button type="button" className="primary-btn" onClick={() => this.setState({ failed: false })}>
          تلاش دوباره
        </button>
      </div>
    );
  }
}
