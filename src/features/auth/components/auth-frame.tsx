import type { ReactNode } from 'react';
import { images } from '../../../ui';

const figures = ['+۲۵ هزار ساعت موسیقی', '+۳۵۰ هزار آهنگ', '+۳۰ هزار هنرمند'];

/** The product's name as the Persian interface writes it. */
export const productName = 'rizav uvaro';
const slogan = 'همیشه موسیقی';

/** The shared frame of the sign-in and expired screens: the artists band, the hero and a card. */
export function AuthFrame({ children, cardLabel }: { children: ReactNode; cardLabel: string }) {
  return (
    <div className="auth-screen">
      <img className="auth-artists" src={images.loginArtists} alt="" draggable={false} />
      {figures.map((text, i) => (
        <span key={text} className={`auth-figure f${i}`} aria-hidden="true">
          {text}
          <i />
        </span>
      ))}
      <main className="auth-main">
        <header className="auth-hero">
          <img className="auth-mark" src={images.logoNight} alt={productName} draggable={false} />
          <h1 className="auth-headline">
            {slogan} با <span lang="en">{productName}</span>
          </h1>
          <p className="auth-promise">پخش پایدار، پیشنهادهای هوشمند و هزاران هنرمند</p>
        </header>
        <section className="auth-card glass-menu" aria-label={cardLabel}>
          {children}
        </section>
        <div className="auth-band-space" aria-hidden="true" />
      </main>
    </div>
  );
}
